#pragma once

#include <utility>

namespace Nerbsm {

/// Holds one process-wide object. Nothing is created on demand: the service installs and removes its objects in a
/// fixed order, while no other thread reads them, so there is no lock.
template <class T>
class preinit_Singleton {
public:
    /// Null while nothing is installed.
    static T* instance() { return _instance; }

    /// Takes ownership of `object`, and deletes the one held so far.
    static void init(T* object)
    {
        if (_instance != object) {
            delete _instance;
        }
        _instance = object;
    }

    /// Gives the object up to the caller.
    [[nodiscard]] static T* release() { return std::exchange(_instance, nullptr); }

    /// Makes and installs an object.
    template <class... Arguments>
    static T& create(Arguments&&... arguments)
    {
        init(new T(std::forward<Arguments>(arguments)...));
        return *_instance;
    }

    /// Releases and deletes the object, if there is one.
    static void destroy() { delete release(); }

private:
    static inline T* _instance = nullptr;
};

} // namespace Nerbsm
