#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace nivlet {

// A callable for tasks and callbacks that may outlive their object: it calls |method| (a
// member function, or anything that takes the object first) on what |weak| points to,
// with |bound| and then the call's own arguments, and does nothing once the object is gone.
//
//   queue.post(weakCall(weak_from_this(), &Receiver::readDatagrams));
//   live.onSpeed = weakCall(weak, [&queue](Receiver& r, double v) { ... });
template <class T, class Method, class... Bound>
auto weakCall(std::weak_ptr<T> weak, Method method, Bound... bound) {
    return [weak = std::move(weak), method = std::move(method),
            ... bound = std::move(bound)](auto&&... args) {
        if (auto self = weak.lock())
            std::invoke(method, *self, bound..., std::forward<decltype(args)>(args)...);
    };
}

}  // namespace nivlet
