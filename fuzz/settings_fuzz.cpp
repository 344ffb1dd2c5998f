// The settings file takes any bytes, nested however deep, without a crash; what it reads
// it writes back as a file that reads the same, and no larger than a bounded factor.
#include <cstdlib>
#include <string_view>

#include "base/defaults_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nivlet::DefaultsText parsed = nivlet::parseDefaultsText(text);
    if (parsed.problem)
        return 0;
    const std::string written = nivlet::defaultsText(parsed.values, parsed.kept);
    if (nivlet::parseDefaultsText(written) != parsed || written.size() > 8 * size + 16)
        std::abort();
    return 0;
}
