#pragma once
// Typed shared objects kept for the life of the process: registered once,
// looked up by type.
#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vesper {

class StateRegistry {
public:
    // False (and the object dropped) when an object of the type is registered already.
    template <class T>
    bool manage(std::shared_ptr<T> object)
    {
        std::lock_guard lock(m_mutex);
        return m_objects.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
    }

    template <class T>
    std::shared_ptr<T> try_get() const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(std::type_index(typeid(T)));
        if (it == m_objects.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::any> m_objects;
};

} // namespace vesper
