#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessel {

// A fixed error value. Its address is its identity, so kinds are compared by
// reference, never by text. Kinds are constant-initialised and may be used
// while the module is being loaded. `code` carries the number of the
// framework's integer kinds and is 0 for the others.
struct ErrorKind {
  const char* text;
  int code = 0;
};

// Extra data an error may carry (for instance the stream operation and the
// host's result code of a stream failure); found again with Error::As.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

// A small value: either no error, a bare kind, or a message with causes.
// Wrapping keeps the causes, so Is finds a kind through any depth of
// wrapping and through joined errors.
class Error {
 public:
  constexpr Error() noexcept = default;
  // A bare kind; implicit so that `return ErrInvalidFormat;` reads naturally.
  constexpr Error(const ErrorKind& kind) noexcept : kind_(&kind) {}  // NOLINT(google-explicit-constructor)

  // An error with its own message and no cause.
  static Error New(std::string message);
  // An error whose message is already composed and whose causes are kept.
  static Error Wrap(std::string message, std::vector<Error> causes,
                    std::shared_ptr<const ErrorDetail> detail = nullptr);
  // Joins the present errors into one; its message is theirs separated by
  // line feeds. No present error gives no error; one gives that error.
  static Error Join(std::vector<Error> errors);

  explicit operator bool() const noexcept { return kind_ != nullptr || node_ != nullptr; }

  std::string Message() const;
  // Whether this error is `kind` or carries it as a cause at any depth.
  bool Is(const ErrorKind& kind) const noexcept;
  // The kind when this error is a bare kind, else null.
  const ErrorKind* Kind() const noexcept { return kind_; }
  // The direct causes (empty for a bare kind).
  std::span<const Error> Causes() const noexcept;

  // The first detail of type T in this error or its causes, or null.
  template <class T>
  const T* As() const noexcept {
    if (node_ && node_->detail) {
      if (auto* d = dynamic_cast<const T*>(node_->detail.get())) return d;
    }
    for (const Error& c : Causes()) {
      if (auto* d = c.As<T>()) return d;
    }
    return nullptr;
  }

  // Identity with a bare kind (no search through causes).
  friend bool operator==(const Error& e, const ErrorKind& k) noexcept { return e.kind_ == &k; }

 private:
  struct Node {
    std::string message;
    std::vector<Error> causes;
    std::shared_ptr<const ErrorDetail> detail;
  };
  const ErrorKind* kind_ = nullptr;
  std::shared_ptr<const Node> node_;
};

}  // namespace tessel
