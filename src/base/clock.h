#pragma once

namespace nivlet {

// Monotonic time in seconds (the system uptime), as a double.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// The process's steady clock.
class SteadyClock final : public Clock {
  public:
    double now() const override;
};

// Shared instance for code that has no injected clock.
const Clock& steadyClock();

}  // namespace nivlet
