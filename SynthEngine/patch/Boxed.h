// An optional value kept on the heap: what std::optional<T> is to its callers (has_value, *, ->,
// value(), emplace, reset, comparison by value, assignment from a T, a std::optional<T> or
// std::nullopt), at the size of one pointer. For large parts that are usually absent, such as the
// inside of a module of your own or a hosted plug-in's record on a patch node: held inline, every
// plain module would carry their full size. A plain value: copies are deep, and a moved-from box is
// empty.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vl {

template <class T>
class Boxed {
public:
    using value_type = T;

    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}
    Boxed(const T& value) : value_(std::make_unique<T>(value)) {}
    Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const std::optional<T>& value) {
        if (value) value_ = std::make_unique<T>(*value);
    }
    Boxed(std::optional<T>&& value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    // From anything a T is made of (a text literal for a Boxed<std::string>), as with std::optional.
    template <class U>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, T>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Boxed>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    Boxed(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
    Boxed(const Boxed& other) {
        if (other.value_) value_ = std::make_unique<T>(*other.value_);
    }
    Boxed(Boxed&&) noexcept = default;
    ~Boxed() = default;

    // Every assignment makes the new value before it lets the old one go, so a box may be given a
    // value that lives inside its own (a module's member module, say) and keeps what it held when
    // the copy throws.
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept {
        if (this != &other) value_ = std::move(other.value_);
        return *this;
    }
    Boxed& operator=(std::nullopt_t) noexcept {
        value_.reset();
        return *this;
    }
    Boxed& operator=(const T& value) {
        value_ = std::make_unique<T>(value);
        return *this;
    }
    Boxed& operator=(T&& value) {
        value_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    template <class U>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, T>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Boxed>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    Boxed& operator=(U&& value) {
        value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }
    Boxed& operator=(const std::optional<T>& value) {
        value_ = value ? std::make_unique<T>(*value) : nullptr;
        return *this;
    }
    Boxed& operator=(std::optional<T>&& value) {
        value_ = value ? std::make_unique<T>(std::move(*value)) : nullptr;
        return *this;
    }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return value_ != nullptr; }

    // The value; only when there is one (as with std::optional, unchecked).
    T& operator*() & noexcept { return *value_; }
    const T& operator*() const& noexcept { return *value_; }
    T&& operator*() && noexcept { return std::move(*value_); }
    T* operator->() noexcept { return value_.get(); }
    const T* operator->() const noexcept { return value_.get(); }

    // The value; throws std::bad_optional_access when there is none.
    T& value() & { return *checked(); }
    const T& value() const& { return *checked(); }
    T&& value() && { return std::move(*checked()); }

    template <class U>
    T value_or(U&& fallback) const& {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() noexcept { value_.reset(); }
    void swap(Boxed& other) noexcept { value_.swap(other.value_); }

    // A copy as a std::optional, for callers that take one.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.value_; }
    friend bool operator==(const Boxed& a, const T& b) { return a.value_ && *a.value_ == b; }
    // Empty equals empty, as between two std::optional (the library's own comparison of an optional
    // with another value would call an empty optional different from an empty box).
    friend bool operator==(const Boxed& a, const std::optional<T>& b) {
        if (!a.value_ || !b) return !a.value_ && !b;
        return *a.value_ == *b;
    }
    // With anything a T compares with (a text literal for a Boxed<std::string>).
    template <class U>
        requires(!std::is_same_v<U, T>) && (!std::is_same_v<U, Boxed>) && (!std::is_same_v<U, std::optional<T>>) &&
                (!std::is_same_v<U, std::nullopt_t>) && requires(const T& t, const U& u) { t == u; }
    friend bool operator==(const Boxed& a, const U& b) {
        return a.value_ && *a.value_ == b;
    }

private:
    T* checked() const {
        if (!value_) throw std::bad_optional_access();
        return value_.get();
    }

    std::unique_ptr<T> value_;
};

} // namespace vl
