/*
 * Builds errors and searches through them. New and Join both end in Wrap, the one place where a
 * node is made, and Is descends through whatever Causes returns.
 */
#include "tessel/core/error.h"

namespace tessel {

Error Error::New(std::string message) { return Wrap(std::move(message), {}); }

Error Error::Wrap(std::string message, std::vector<Error> causes,
                  std::shared_ptr<const ErrorDetail> detail) {
  Error e;
  // The node is const and shared, so copying an Error copies a pointer and no copy can alter
  // another's message.
  e.node_ = std::make_shared<const Node>(Node{std::move(message), std::move(causes), std::move(detail)});
  return e;
}

Error Error::Join(std::vector<Error> errors) {
  std::vector<Error> present;
  for (Error& e : errors) {
    if (e) present.push_back(std::move(e));
  }
  if (present.empty()) return {};
  std::string message;
  for (size_t i = 0; i < present.size(); ++i) {
    if (i > 0) message += '\n';
    message += present[i].Message();
  }
  return Wrap(std::move(message), std::move(present));
}

std::string Error::Message() const {
  if (kind_) return kind_->text;
  if (node_) return node_->message;
  return {};
}

bool Error::Is(const ErrorKind& kind) const noexcept {
  if (kind_ == &kind) return true;
  for (const Error& c : Causes()) {
    if (c.Is(kind)) return true;
  }
  return false;
}

std::span<const Error> Error::Causes() const noexcept {
  // The span points into the node, so it is valid only while some Error still holds that node.
  if (!node_) return {};
  return node_->causes;
}

}  // namespace tessel
