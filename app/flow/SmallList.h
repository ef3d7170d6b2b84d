// A list of plain values that keeps its first element inside itself: a list of one (most wires of the
// flow canvas are one curve) takes no heap block, a longer one moves every element to one block on
// the heap that grows by doubling. It reads like a std::vector (size, indexing, front and back,
// iteration, push_back) and compares by elements with itself and with a std::vector of the same type.
// Only for trivially copyable values, so that elements move by copying their bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vl {

template <class T>
class SmallList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements are moved by copying their bytes");

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    SmallList() noexcept {}
    SmallList(std::initializer_list<T> items) { assign(items.begin(), items.size()); }
    SmallList(const SmallList& other) { assign(other.data(), other.size()); }
    SmallList(SmallList&& other) noexcept { take(other); }
    ~SmallList() { release(); }

    SmallList& operator=(const SmallList& other) {
        if (this != &other) SmallList(other).swap(*this);
        return *this;
    }
    SmallList& operator=(SmallList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallList& operator=(std::initializer_list<T> items) {
        SmallList(items).swap(*this);
        return *this;
    }

    void swap(SmallList& other) noexcept {
        SmallList held(std::move(other));
        other = std::move(*this);
        *this = std::move(held);
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }
    // Whether the elements are on the heap (the list has had more than one room).
    bool onHeap() const noexcept { return capacity_ > 1; }

    T* data() noexcept { return onHeap() ? storage_.many : &storage_.one; }
    const T* data() const noexcept { return onHeap() ? storage_.many : &storage_.one; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    T& operator[](size_type i) noexcept { return data()[i]; }
    const T& operator[](size_type i) const noexcept { return data()[i]; }
    T& at(size_type i) {
        if (i >= size_) throw std::out_of_range("SmallList::at");
        return data()[i];
    }
    const T& at(size_type i) const {
        if (i >= size_) throw std::out_of_range("SmallList::at");
        return data()[i];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    // Room for this many elements: exactly that many when it has to grow.
    void reserve(size_type count) {
        if (count > capacity_) grow(count);
    }
    void push_back(const T& item) {
        const T copy = item; // the item may be an element of this list
        if (size_ == capacity_) grow(std::max<size_type>(2, 2 * size_type(capacity_)));
        if (onHeap())
            storage_.many[size_] = copy;
        else
            std::construct_at(&storage_.one, copy);
        ++size_;
    }
    void clear() noexcept { size_ = 0; }

    friend bool operator==(const SmallList& a, const SmallList& b) { return a.equals(b.data(), b.size()); }
    friend bool operator==(const SmallList& a, const std::vector<T>& b) {
        return a.equals(b.data(), b.size());
    }

private:
    void assign(const T* items, size_type count) {
        reserve(count);
        if (count > 0) std::memcpy(static_cast<void*>(data()), items, count * sizeof(T));
        size_ = std::uint32_t(count);
    }
    void take(SmallList& other) noexcept {
        std::memcpy(static_cast<void*>(&storage_), &other.storage_, sizeof storage_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.storage_.many = nullptr;
        other.size_ = 0;
        other.capacity_ = 1;
    }
    void release() noexcept {
        if (onHeap()) std::allocator<T>().deallocate(storage_.many, capacity_);
    }
    void grow(size_type count) {
        if (count > UINT32_MAX) throw std::length_error("SmallList");
        T* block = std::allocator<T>().allocate(count);
        if (size_ > 0) std::memcpy(static_cast<void*>(block), data(), size_ * sizeof(T));
        release();
        storage_.many = block;
        capacity_ = std::uint32_t(count);
    }
    bool equals(const T* items, size_type count) const {
        return size_ == count && std::equal(begin(), end(), items);
    }

    // The one element while the capacity is 1, else the heap block.
    union Storage {
        T one;
        T* many;
        Storage() noexcept : many(nullptr) {}
    } storage_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 1;
};

} // namespace vl
