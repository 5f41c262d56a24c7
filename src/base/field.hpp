#pragma once
// A key of a record that can be missing, or present with or without a value. One type for the
// whole program so "present with no value" never turns into a sentinel somewhere.
#include <optional>
#include <utility>

namespace dorvane {

template <class T>
struct Field {
  bool present = false;
  std::optional<T> value;

  Field() = default;
  static Field absent_value() { Field f; f.present = true; return f; }
  Field(T v) : present(true), value(std::move(v)) {}  // NOLINT: implicit on purpose
  static Field of(std::optional<T> v) { Field f; f.present = true; f.value = std::move(v); return f; }

  bool has_value() const { return present && value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
  // Missing and present-without-value both read as the fallback.
  T value_or(T fallback) const { return has_value() ? *value : std::move(fallback); }
  bool operator==(const Field& o) const { return present == o.present && value == o.value; }
};

}  // namespace dorvane
