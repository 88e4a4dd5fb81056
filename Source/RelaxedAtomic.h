#pragma once

#include <atomic>

/** A value written whole on one thread and read whole on another, with no
    ordering against other values: relaxed atomic stores and loads behind plain
    assignment and conversion. Lock-free for the 32-bit types it is used with. */
template <typename T>
class RelaxedAtomic final
{
public:
    static_assert (std::atomic<T>::is_always_lock_free);

    constexpr RelaxedAtomic (T initial = {}) noexcept
        : value (initial) {}

    RelaxedAtomic& operator= (T newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        return *this;
    }

    operator T() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
