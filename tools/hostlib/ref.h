#pragma once

// Reference counting on both sides of the binary interface.
//
// Host objects (RefCounted) are C++ objects that hand out C interface faces
// to a plug-in. Their count starts at 1, the creator's reference, which a
// Ref<T> holds; every queryInterface and addRef of the plug-in adds one and
// every release drops one, so once the plug-in has let go the count is back
// at 1 and tests can check the balance with RefCount().
//
// Plug-in objects are held by PluginPtr<I>, which owns exactly one reference
// on a plug-in's interface object and releases it when it goes.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "tessel/vst3/abi.h"

namespace tessel::host {

using vst3::tresult;

// The base of every host object: an atomic count that deletes the object
// when it drops to zero.
class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  uint32_t AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() noexcept {
    uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  // The current number of references, the creator's included.
  uint32_t RefCount() const noexcept { return refs_.load(std::memory_order_acquire); }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// Holds one reference on a host object.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  ~Ref() { reset(); }

  // Takes over a reference the caller already holds.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref Retain(T* p) noexcept {
    if (p) p->AddRef();
    return Adopt(p);
  }

  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& o)
  noexcept : p_(o.release()) {}  // NOLINT(google-explicit-constructor)
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives up the reference without releasing it.
  T* release() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A new host object with its creator's reference.
template <class T, class... A>
Ref<T> MakeRef(A&&... args) {
  return Ref<T>::Adopt(new T(std::forward<A>(args)...));
}

// One C interface face of a host object: the table pointer the plug-in sees,
// followed by the owner it belongs to. A pointer to the face is a pointer to
// its first member, the interface object.
template <class I, class Owner>
struct Face {
  I iface;
  Owner* owner;

  static Owner* From(const void* self) noexcept {
    return reinterpret_cast<const Face*>(self)->owner;
  }
};

// Answers queryInterface for a host object: the first face whose
// identifier matches is handed out with one more reference on `owner`.
// A null obj or iid is refused with kInvalidArgument; no match clears *obj
// and answers kNoInterface.
struct FaceEntry {
  const vst3::IID* iid;
  void* face;
};
inline tresult AnswerQuery(RefCounted& owner, const char* iid, void** obj,
                           std::initializer_list<FaceEntry> faces) noexcept {
  if (obj == nullptr) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return vst3::kInvalidArgument;
  for (const FaceEntry& f : faces) {
    if (f.face != nullptr && vst3::iidEqual(iid, *f.iid)) {
      owner.AddRef();
      *obj = f.face;
      return vst3::kResultOk;
    }
  }
  return vst3::kNoInterface;
}

// Runs the body of a host object's slot. What it throws (only allocation
// failures) is answered kOutOfMemory, so nothing crosses into the plug-in.
template <class F>
tresult Guarded(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return vst3::kOutOfMemory;
  }
}

// Calls a slot of a plug-in's interface object, or answers `fallback`
// without calling when the object, its table or the slot is missing.
template <class V, class I, class R, class... P, class... A>
R CallSlot(I* obj, R (*V::*slot)(I*, P...), std::type_identity_t<R> fallback, A&&... args) {
  if (obj == nullptr || obj->lpVtbl == nullptr) return fallback;
  auto fn = obj->lpVtbl->*slot;
  if (fn == nullptr) return fallback;
  return fn(obj, std::forward<A>(args)...);
}

// Owns one reference on a plug-in's interface object.
template <class I>
class PluginPtr {
 public:
  PluginPtr() noexcept = default;
  ~PluginPtr() { reset(); }

  // Takes over a reference the caller holds (for example the out-pointer of
  // a successful createInstance or queryInterface).
  static PluginPtr Adopt(I* p) noexcept {
    PluginPtr r;
    r.p_ = p;
    return r;
  }

  PluginPtr(const PluginPtr&) = delete;
  PluginPtr& operator=(const PluginPtr&) = delete;
  PluginPtr(PluginPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PluginPtr& operator=(PluginPtr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }

  // Releases the reference; returns the plug-in's answer (0 when empty).
  uint32_t reset() noexcept {
    I* p = std::exchange(p_, nullptr);
    if (p == nullptr) return 0;
    return CallSlot(reinterpret_cast<vst3::FUnknown*>(p), &vst3::FUnknownVtbl::release, 0u);
  }

  // Asks the object for another interface; empty when it does not answer it.
  template <class J>
  PluginPtr<J> Query(const vst3::IID& iid) const noexcept {
    if (p_ == nullptr) return {};
    void* out = nullptr;
    tresult r = CallSlot(reinterpret_cast<vst3::FUnknown*>(p_), &vst3::FUnknownVtbl::queryInterface,
                         vst3::kNoInterface, reinterpret_cast<const char*>(iid.data()), &out);
    if (r != vst3::kResultOk || out == nullptr) return {};
    return PluginPtr<J>::Adopt(static_cast<J*>(out));
  }

  I* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  I* p_ = nullptr;
};

}  // namespace tessel::host
