// An optional value kept on the heap: a pointer's size when absent. For fields that most
// records leave empty (a face's texture-coordinate sets), where std::optional would hold the
// value's full size in every record.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// A null box_ is the sole mark of absence. Copies are deep, so two objects never share a value,
// while a move hands over the pointer and leaves the source empty, unlike std::optional, whose
// moved-from object stays engaged.
template <class T>
class BoxedOptional {
public:
    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}
    BoxedOptional(const T& value) : box_(std::make_unique<T>(value)) {}
    BoxedOptional(const std::optional<T>& value) {
        if (value) box_ = std::make_unique<T>(*value);
    }
    BoxedOptional(const BoxedOptional& other) {
        if (other.box_) box_ = std::make_unique<T>(*other.box_);
    }
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        // The new copy is built before the old box is released, so an exception while copying
        // leaves the old value in place.
        if (this != &other) box_ = other.box_ ? std::make_unique<T>(*other.box_) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) {
        box_.reset();
        return *this;
    }
    BoxedOptional& operator=(const T& value) {
        // A full box is assigned in place, which saves an allocation and keeps pointers to the
        // held value valid. Only an empty one allocates.
        if (box_) *box_ = value;
        else box_ = std::make_unique<T>(value);
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& value) {
        if (value) *this = *value;
        else box_.reset();
        return *this;
    }

    bool has_value() const { return box_ != nullptr; }
    explicit operator bool() const { return box_ != nullptr; }
    // Unchecked, like the arrow operators: the caller must know a value is present. value() is the
    // form that throws.
    T& operator*() { return *box_; }
    const T& operator*() const { return *box_; }
    T* operator->() { return box_.get(); }
    const T* operator->() const { return box_.get(); }
    const T& value() const {
        if (!box_) throw std::bad_optional_access();
        return *box_;
    }
    void reset() { box_.reset(); }
    // Returns a copy; the box keeps its own value.
    std::optional<T> as_optional() const {
        return box_ ? std::optional<T>(*box_) : std::nullopt;
    }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        // If either side is empty, they are equal only when both are, so the dereference below is
        // reached with two values. Empty against empty is true, empty against a held 5 is false.
        if (!a.box_ || !b.box_) return !a.box_ && !b.box_;
        return *a.box_ == *b.box_;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) { return !a.box_; }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        if (!a.box_ || !b) return !a.box_ && !b;
        return *a.box_ == *b;
    }
    friend bool operator==(const BoxedOptional& a, const T& b) { return a.box_ && *a.box_ == b; }

private:
    std::unique_ptr<T> box_;
};

}  // namespace velmora
