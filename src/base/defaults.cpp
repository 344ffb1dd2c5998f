/*
 * Typed reads all funnel through one template over the virtual value(), so a store only has to
 * supply untyped access. The in-memory store answers from an ordered map that subclasses share.
 */
#include "base/defaults.h"

namespace nivlet {

namespace {

template <class T>
std::optional<T> typed(const Defaults& d, const std::string& key) {
    auto v = d.value(key);
    if (!v)
        return std::nullopt;
    // get_if matches the exact alternative and converts nothing: a stored 1.0 read through
    // boolValue() gives nothing, not true.
    if (const T* t = std::get_if<T>(&*v))
        return *t;
    return std::nullopt;
}

}  // namespace

std::optional<bool> Defaults::boolValue(const std::string& key) const {
    return typed<bool>(*this, key);
}
std::optional<double> Defaults::doubleValue(const std::string& key) const {
    return typed<double>(*this, key);
}
std::optional<std::string> Defaults::stringValue(const std::string& key) const {
    return typed<std::string>(*this, key);
}
std::optional<Date> Defaults::dateValue(const std::string& key) const {
    return typed<Date>(*this, key);
}
std::optional<Bytes> Defaults::dataValue(const std::string& key) const {
    return typed<Bytes>(*this, key);
}

std::optional<DefaultsValue> MemoryDefaults::value(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void MemoryDefaults::set(const std::string& key, DefaultsValue value) {
    // Replaces an earlier value even when it held another kind.
    values_[key] = std::move(value);
}

void MemoryDefaults::remove(const std::string& key) {
    // Erasing a missing key does nothing.
    values_.erase(key);
}

}  // namespace nivlet
