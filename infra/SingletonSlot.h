// The pointer behind a getInstance() of an object that the framework deletes at shut-down: made
// on the first call, cleared when the object is deleted, and never made again afterwards, so a
// late caller gets null instead of a deleted object (or a second instance nobody deletes).
//
// Any thread: the pointer sits under a lock of its own; the object is made under it.
#pragma once

#include <mutex>

namespace infra
{
template <class T> class SingletonSlot
{
public:
    // The object, made by make() on the first call; null once it has been deleted.
    template <class Make> T* getOrCreate (Make&& make)
    {
        const std::lock_guard<std::recursive_mutex> sl (m_lock);
        if (m_instance == nullptr && !m_deleted)
            m_instance = make();
        return m_instance;
    }

    // Called first thing by the object's destructor.
    void cleared (const T* deleted)
    {
        const std::lock_guard<std::recursive_mutex> sl (m_lock);
        if (m_instance == deleted)
        {
            m_instance = nullptr;
            m_deleted = true;
        }
    }

    T* get() const
    {
        const std::lock_guard<std::recursive_mutex> sl (m_lock);
        return m_instance;
    }

private:
    mutable std::recursive_mutex m_lock;
    T* m_instance = nullptr;
    bool m_deleted = false;
};
} // namespace infra
