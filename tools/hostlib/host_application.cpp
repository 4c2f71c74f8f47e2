/*
 * Implements what a plug-in reaches through the host context: createInstance makes messages and
 * attribute lists, and each message owns the list it returns. The table functions recover their
 * object from the interface pointer, check the arguments and mostly hand over to the typed
 * methods, which copy values in and out under the object's mutex. Work that may allocate runs in
 * Guarded or a try block, because an exception leaving a noexcept function would end the program.
 * getBinary and getMessageID differ from the rest: they lend pointers into stored data.
 */
#include "tools/hostlib/host_application.h"

#include <algorithm>
#include <cstring>

#include "tessel/core/utf.h"

namespace tessel::host {

using namespace vst3;

namespace {

// The longest UTF-16 text read from a plug-in without a terminator.
constexpr size_t kMaxStringUnits = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
// AttributeList

const IAttributeListVtbl AttributeList::kVtbl = {
    &AttributeList::queryInterface, &AttributeList::addRef,    &AttributeList::release,
    &AttributeList::setInt,         &AttributeList::getInt,    &AttributeList::setFloat,
    &AttributeList::getFloat,       &AttributeList::setString, &AttributeList::getString,
    &AttributeList::setBinary,      &AttributeList::getBinary,
};

AttributeList::AttributeList() : face_{{&kVtbl}, this} {}

// Takes the lock itself, so it must not be called with mu_ held. The map compares string views
// directly, so a std::string key is built only for a new name.
void AttributeList::set(std::string_view id, Value v) {
  std::lock_guard lock(mu_);
  auto it = values_.find(id);
  if (it == values_.end()) {
    values_.emplace(std::string(id), std::move(v));
  } else {
    // Assigning to the variant replaces the type as well as the value: after SetInt("x", 1) and
    // SetFloat("x", 2.0), GetInt("x") finds nothing.
    it->second = std::move(v);
  }
}

void AttributeList::SetInt(std::string_view id, int64_t v) { set(id, v); }
void AttributeList::SetFloat(std::string_view id, double v) { set(id, v); }
void AttributeList::SetString(std::string_view id, std::u16string_view v) {
  set(id, std::u16string(v));
}
void AttributeList::SetBinary(std::string_view id, std::span<const uint8_t> v) {
  set(id, std::vector<uint8_t>(v.begin(), v.end()));
}

namespace {

// Call with the list's mutex held. The result is a copy, so it stays valid once the lock is gone.
// A missing name and a value of another type both give nullopt; nothing is converted, so an
// integer 3 is not readable as 3.0.
template <class T, class Map>
std::optional<T> lookup(const Map& values, std::string_view id) {
  auto it = values.find(id);
  if (it == values.end()) return std::nullopt;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> AttributeList::GetInt(std::string_view id) const {
  std::lock_guard lock(mu_);
  return lookup<int64_t>(values_, id);
}
std::optional<double> AttributeList::GetFloat(std::string_view id) const {
  std::lock_guard lock(mu_);
  return lookup<double>(values_, id);
}
std::optional<std::u16string> AttributeList::GetString(std::string_view id) const {
  std::lock_guard lock(mu_);
  return lookup<std::u16string>(values_, id);
}
// Copies the whole block, so the result outlives later changes to the entry, unlike the pointer
// the table's getBinary lends.
std::optional<std::vector<uint8_t>> AttributeList::GetBinary(std::string_view id) const {
  std::lock_guard lock(mu_);
  return lookup<std::vector<uint8_t>>(values_, id);
}
size_t AttributeList::Size() const {
  std::lock_guard lock(mu_);
  return values_.size();
}

tresult AttributeList::queryInterface(IAttributeList* self, const char* iid, void** obj) noexcept {
  AttributeList* a = Face<IAttributeList, AttributeList>::From(self);
  return AnswerQuery(*a, iid, obj,
                     {{&IID_FUnknown, a->Iface()}, {&IID_IAttributeList, a->Iface()}});
}
uint32_t AttributeList::addRef(IAttributeList* self) noexcept {
  return Face<IAttributeList, AttributeList>::From(self)->AddRef();
}
uint32_t AttributeList::release(IAttributeList* self) noexcept {
  return Face<IAttributeList, AttributeList>::From(self)->Release();
}

tresult AttributeList::setInt(IAttributeList* self, const char* id, int64_t value) noexcept {
  if (id == nullptr) return kInvalidArgument;
  return Guarded([&] {
    Face<IAttributeList, AttributeList>::From(self)->SetInt(id, value);
    return kResultOk;
  });
}

tresult AttributeList::getInt(IAttributeList* self, const char* id, int64_t* value) noexcept {
  // Both pointers are checked before the lookup. When the name is missing or holds another type,
  // the answer is kResultFalse and the caller's value keeps what it had.
  if (id == nullptr || value == nullptr) return kInvalidArgument;
  return Guarded([&] {
    auto v = Face<IAttributeList, AttributeList>::From(self)->GetInt(id);
    if (!v) return kResultFalse;
    *value = *v;
    return kResultOk;
  });
}

tresult AttributeList::setFloat(IAttributeList* self, const char* id, double value) noexcept {
  if (id == nullptr) return kInvalidArgument;
  return Guarded([&] {
    Face<IAttributeList, AttributeList>::From(self)->SetFloat(id, value);
    return kResultOk;
  });
}

tresult AttributeList::getFloat(IAttributeList* self, const char* id, double* value) noexcept {
  if (id == nullptr || value == nullptr) return kInvalidArgument;
  return Guarded([&] {
    auto v = Face<IAttributeList, AttributeList>::From(self)->GetFloat(id);
    if (!v) return kResultFalse;
    *value = *v;
    return kResultOk;
  });
}

tresult AttributeList::setString(IAttributeList* self, const char* id,
                                 const char16_t* string) noexcept {
  if (id == nullptr || string == nullptr) return kInvalidArgument;
  return Guarded([&] {
    // The limit is tested before each unit is read, so text without a terminator is cut at
    // 1,048,576 units instead of being scanned without end.
    size_t n = 0;
    while (n < kMaxStringUnits && string[n] != 0) ++n;
    // SetString makes its own copy, so the plug-in may free its text as soon as the call returns.
    Face<IAttributeList, AttributeList>::From(self)->SetString(id, std::u16string_view(string, n));
    return kResultOk;
  });
}

// Copies at most sizeInBytes / 2 - 1 units and a terminator.
tresult AttributeList::getString(IAttributeList* self, const char* id, char16_t* string,
                                 uint32_t sizeInBytes) noexcept {
  // There must be room for at least the terminator. With 0 or 1 bytes the subtraction below would
  // wrap around to a huge size.
  if (id == nullptr || string == nullptr || sizeInBytes < sizeof(char16_t)) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    auto v = Face<IAttributeList, AttributeList>::From(self)->GetString(id);
    if (!v) return kResultFalse;
    // An odd size rounds down: 9 bytes hold 4 units, 3 of them for text, so "hello" arrives as
    // "hel". The answer is still kResultOk, so the caller is not told of the cut.
    size_t room = sizeInBytes / sizeof(char16_t) - 1;
    size_t n = std::min(room, v->size());
    std::copy_n(v->data(), n, string);
    string[n] = 0;
    return kResultOk;
  });
}

tresult AttributeList::setBinary(IAttributeList* self, const char* id, const void* data,
                                 uint32_t sizeInBytes) noexcept {
  // A null pointer is accepted with size 0 and stores an empty block. The name then exists, and
  // getBinary answers kResultOk with size 0 for it.
  if (id == nullptr || (data == nullptr && sizeInBytes != 0)) return kInvalidArgument;
  return Guarded([&] {
    auto* bytes = static_cast<const uint8_t*>(data);
    Face<IAttributeList, AttributeList>::From(self)->SetBinary(
        id, std::span<const uint8_t>(bytes, bytes ? sizeInBytes : 0));
    return kResultOk;
  });
}

// The pointer stays valid until the entry is set again or the list goes.
tresult AttributeList::getBinary(IAttributeList* self, const char* id, const void** data,
                                 uint32_t* sizeInBytes) noexcept {
  if (id == nullptr || data == nullptr || sizeInBytes == nullptr) return kInvalidArgument;
  // Searches the map directly instead of calling GetBinary, whose copy would be destroyed on
  // return and leave the caller's pointer dangling.
  AttributeList* a = Face<IAttributeList, AttributeList>::From(self);
  std::lock_guard lock(a->mu_);
  auto it = a->values_.find(std::string_view(id));
  if (it == a->values_.end()) return kResultFalse;
  // Points at the stored vector itself. Map nodes do not move when other names are added, so
  // setting a different entry leaves the lent pointer valid.
  const auto* v = std::get_if<std::vector<uint8_t>>(&it->second);
  if (v == nullptr) return kResultFalse;
  *data = v->data();
  *sizeInBytes = static_cast<uint32_t>(v->size());
  return kResultOk;
}

// ---------------------------------------------------------------------------
// Message

const IMessageVtbl Message::kVtbl = {
    &Message::queryInterface, &Message::addRef,       &Message::release,
    &Message::getMessageID,   &Message::setMessageID, &Message::getAttributes,
};

// The attribute list is made with the message and kept for its whole life, so getAttributes has a
// list to return even before anything is set.
Message::Message() : face_{{&kVtbl}, this}, attributes_(MakeRef<AttributeList>()) {}

// Returns a copy, and an empty one both for no identifier and for an empty one; getMessageID tells
// these apart with null and "".
std::string Message::Id() const {
  std::lock_guard lock(mu_);
  return id_.value_or("");
}

void Message::SetId(std::string_view id) {
  std::lock_guard lock(mu_);
  id_ = std::string(id);
}

tresult Message::queryInterface(IMessage* self, const char* iid, void** obj) noexcept {
  Message* m = Face<IMessage, Message>::From(self);
  return AnswerQuery(*m, iid, obj, {{&IID_FUnknown, m->Iface()}, {&IID_IMessage, m->Iface()}});
}
uint32_t Message::addRef(IMessage* self) noexcept {
  return Face<IMessage, Message>::From(self)->AddRef();
}
uint32_t Message::release(IMessage* self) noexcept {
  return Face<IMessage, Message>::From(self)->Release();
}

// Null until an identifier is set; the text stays valid until the next set.
const char* Message::getMessageID(IMessage* self) noexcept {
  Message* m = Face<IMessage, Message>::From(self);
  std::lock_guard lock(m->mu_);
  return m->id_ ? m->id_->c_str() : nullptr;
}

// Null removes the identifier, after which getMessageID answers null again. The interface returns
// nothing, so a failure cannot be reported to the plug-in.
void Message::setMessageID(IMessage* self, const char* id) noexcept {
  Message* m = Face<IMessage, Message>::From(self);
  try {
    std::lock_guard lock(m->mu_);
    if (id == nullptr) {
      m->id_.reset();
    } else {
      // The new string is built in full before it is moved into id_, so a failed allocation leaves
      // the old identifier whole. Text without a terminator is cut at the limit.
      m->id_ = std::string(id, strnlen(id, kMaxStringUnits));
    }
  } catch (...) {
    // Out of memory: the identifier stays as it was.
  }
}

// The pointer is borrowed from the message. A plug-in that keeps the list beyond the message's
// last release needs an addRef of its own.
IAttributeList* Message::getAttributes(IMessage* self) noexcept {
  return Face<IMessage, Message>::From(self)->attributes_->Iface();
}

// ---------------------------------------------------------------------------
// HostApplication

const IHostApplicationVtbl HostApplication::kVtbl = {
    &HostApplication::queryInterface, &HostApplication::addRef,         &HostApplication::release,
    &HostApplication::getName,        &HostApplication::createInstance,
};

// The name is set here and not changed afterwards, so getName and Name read it without a lock.
HostApplication::HostApplication(std::string name)
    : face_{{&kVtbl}, this}, name_(std::move(name)) {}

tresult HostApplication::queryInterface(IHostApplication* self, const char* iid,
                                        void** obj) noexcept {
  HostApplication* h = Face<IHostApplication, HostApplication>::From(self);
  return AnswerQuery(*h, iid, obj,
                     {{&IID_FUnknown, h->Iface()}, {&IID_IHostApplication, h->Iface()}});
}
uint32_t HostApplication::addRef(IHostApplication* self) noexcept {
  return Face<IHostApplication, HostApplication>::From(self)->AddRef();
}
uint32_t HostApplication::release(IHostApplication* self) noexcept {
  return Face<IHostApplication, HostApplication>::From(self)->Release();
}

// name is a String128: at most 127 units and a terminator.
tresult HostApplication::getName(IHostApplication* self, char16_t* name) noexcept {
  if (name == nullptr) return kInvalidArgument;
  // The interface passes no size, so the caller's buffer must really hold 128 units; the span
  // gives putUTF16 that bound.
  putUTF16(std::span<char16_t>(name, 128),
           Face<IHostApplication, HostApplication>::From(self)->name_);
  return kResultOk;
}

tresult HostApplication::createInstance(IHostApplication* self, char* cid, char* iid,
                                        void** obj) noexcept {
  // With obj known to be usable, it is cleared before the other checks, so later refusals leave
  // null there and not an old pointer.
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return kInvalidArgument;
  HostApplication* h = Face<IHostApplication, HostApplication>::From(self);
  return Guarded([&] {
    // The class ID picks the object and the interface ID must suit it: IMessage asked for as
    // IAttributeList matches neither branch and ends in kNoInterface.
    if (iidEqual(cid, IID_IMessage) &&
        (iidEqual(iid, IID_IMessage) || iidEqual(iid, IID_FUnknown))) {
      *obj = MakeRef<Message>().release()->Iface();
      // The Ref gave up its hold with release, so the single reference from MakeRef now belongs to
      // the plug-in. Counting comes after the creation, so an object that could not be made is not
      // counted.
      h->messages_.fetch_add(1);
      return kResultOk;
    }
    if (iidEqual(cid, IID_IAttributeList) &&
        (iidEqual(iid, IID_IAttributeList) || iidEqual(iid, IID_FUnknown))) {
      *obj = MakeRef<AttributeList>().release()->Iface();
      h->lists_.fetch_add(1);
      return kResultOk;
    }
    return kNoInterface;
  });
}

}  // namespace tessel::host
