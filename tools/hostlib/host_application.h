#pragma once

// The host context handed to a plug-in's initialize (IHostApplication) and
// the two objects it creates for the plug-in: messages (IMessage) and
// attribute lists (IAttributeList), which a component and its separate
// controller exchange through their connection points.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/hostlib/ref.h"

namespace tessel::host {

// IAttributeList over a map of named values: 64-bit integers, 64-bit
// floats, UTF-16 strings and byte blocks. A value set under a name replaces
// whatever that name held, of any type; a getter for a name that holds
// another type answers kResultFalse. Calls may come from any thread.
class AttributeList final : public RefCounted {
 public:
  AttributeList();

  vst3::IAttributeList* Iface() noexcept { return &face_.iface; }

  void SetInt(std::string_view id, int64_t v);
  void SetFloat(std::string_view id, double v);
  void SetString(std::string_view id, std::u16string_view v);
  void SetBinary(std::string_view id, std::span<const uint8_t> v);

  std::optional<int64_t> GetInt(std::string_view id) const;
  std::optional<double> GetFloat(std::string_view id) const;
  std::optional<std::u16string> GetString(std::string_view id) const;
  std::optional<std::vector<uint8_t>> GetBinary(std::string_view id) const;
  size_t Size() const;

 private:
  using Value = std::variant<int64_t, double, std::u16string, std::vector<uint8_t>>;

  static tresult queryInterface(vst3::IAttributeList* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IAttributeList* self) noexcept;
  static uint32_t release(vst3::IAttributeList* self) noexcept;
  static tresult setInt(vst3::IAttributeList* self, const char* id, int64_t value) noexcept;
  static tresult getInt(vst3::IAttributeList* self, const char* id, int64_t* value) noexcept;
  static tresult setFloat(vst3::IAttributeList* self, const char* id, double value) noexcept;
  static tresult getFloat(vst3::IAttributeList* self, const char* id, double* value) noexcept;
  static tresult setString(vst3::IAttributeList* self, const char* id,
                           const char16_t* string) noexcept;
  static tresult getString(vst3::IAttributeList* self, const char* id, char16_t* string,
                           uint32_t sizeInBytes) noexcept;
  static tresult setBinary(vst3::IAttributeList* self, const char* id, const void* data,
                           uint32_t sizeInBytes) noexcept;
  static tresult getBinary(vst3::IAttributeList* self, const char* id, const void** data,
                           uint32_t* sizeInBytes) noexcept;
  static const vst3::IAttributeListVtbl kVtbl;

  void set(std::string_view id, Value v);

  Face<vst3::IAttributeList, AttributeList> face_;
  mutable std::mutex mu_;
  std::map<std::string, Value, std::less<>> values_;
};

// IMessage: an identifier and an attribute list of its own. getAttributes
// hands out the list without adding a reference, as the interface expects.
class Message final : public RefCounted {
 public:
  Message();

  vst3::IMessage* Iface() noexcept { return &face_.iface; }

  // The identifier; empty when none was set.
  std::string Id() const;
  void SetId(std::string_view id);
  AttributeList& Attributes() noexcept { return *attributes_; }

 private:
  static tresult queryInterface(vst3::IMessage* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IMessage* self) noexcept;
  static uint32_t release(vst3::IMessage* self) noexcept;
  static const char* getMessageID(vst3::IMessage* self) noexcept;
  static void setMessageID(vst3::IMessage* self, const char* id) noexcept;
  static vst3::IAttributeList* getAttributes(vst3::IMessage* self) noexcept;
  static const vst3::IMessageVtbl kVtbl;

  Face<vst3::IMessage, Message> face_;
  mutable std::mutex mu_;
  std::optional<std::string> id_;
  Ref<AttributeList> attributes_;
};

// IHostApplication: the context of every initialize call. getName answers
// the host's name; createInstance makes messages and attribute lists (class
// ID and interface ID both IMessage or IAttributeList, or FUnknown as the
// interface), each with one reference for the caller, and refuses every
// other class with kNoInterface.
class HostApplication final : public RefCounted {
 public:
  explicit HostApplication(std::string name = "tessel-host");

  vst3::IHostApplication* Iface() noexcept { return &face_.iface; }
  vst3::FUnknown* Unknown() noexcept { return reinterpret_cast<vst3::FUnknown*>(&face_.iface); }

  const std::string& Name() const noexcept { return name_; }
  // How many objects createInstance has made.
  uint32_t MessagesCreated() const noexcept { return messages_.load(); }
  uint32_t AttributeListsCreated() const noexcept { return lists_.load(); }

 private:
  static tresult queryInterface(vst3::IHostApplication* self, const char* iid, void** obj) noexcept;
  static uint32_t addRef(vst3::IHostApplication* self) noexcept;
  static uint32_t release(vst3::IHostApplication* self) noexcept;
  static tresult getName(vst3::IHostApplication* self, char16_t* name) noexcept;
  static tresult createInstance(vst3::IHostApplication* self, char* cid, char* iid,
                                void** obj) noexcept;
  static const vst3::IHostApplicationVtbl kVtbl;

  Face<vst3::IHostApplication, HostApplication> face_;
  std::string name_;
  std::atomic<uint32_t> messages_{0};
  std::atomic<uint32_t> lists_{0};
};

}  // namespace tessel::host
