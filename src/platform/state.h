#pragma once
// Managed state: one shared object per type, found by its type for the life
// of the application.

#include <map>
#include <memory>
#include <typeindex>

#include "platform/fatal.h"

namespace platform {

class StateMap {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        entries_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    T* try_get() const {
        auto it = entries_.find(std::type_index(typeid(T)));
        return it == entries_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // Looking up state that was never registered is a program fault.
    template <class T>
    T& get() const {
        T* value = try_get<T>();
        if (!value) fatal("state of this type was never managed");
        return *value;
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace platform
