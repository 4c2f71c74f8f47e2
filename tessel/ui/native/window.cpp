/*
 * Forwards calls on a shared handle to the platform backend until the handle is closed; from then
 * on they return a fixed answer or do nothing. Events travel the other way, from the backend
 * through Dispatch to the handler. Both directions test the same closed flag.
 */
#include "tessel/ui/native/window.h"

#include <cmath>

namespace tessel::native {

bool Supports(std::string_view platform) noexcept { return platform == PlatformX11; }

std::shared_ptr<Window> Window::Wrap(std::unique_ptr<Backend> backend, Handler handler) {
  // make_shared cannot reach the private constructor.
  return std::shared_ptr<Window>(new Window(std::move(backend), std::move(handler)));
}

Window::Window(std::unique_ptr<Backend> backend, Handler handler)
    : backend_(std::move(backend)), handler_(std::move(handler)) {}

Window::~Window() { Close(); }

Error Window::Resize(native::Size s) {
  // Tested before the closed flag, so a bad size on a closed window still reports the size.
  if (s.Width <= 0 || s.Height <= 0) return Error::New("native: invalid size");
  if (closed_) return ErrClosed;
  return backend_->resize(s);
}

native::Size Window::Size() { return closed_ ? native::Size{} : backend_->size(); }

double Window::BackingScale() { return closed_ ? 1.0 : backend_->backingScale(); }

native::Size Window::BackingSize() {
  const native::Size s = Size();
  const double k = BackingScale();
  // Width 101 at scale 1.5 gives 151.5, plus 0.5 truncates to 152.
  return {static_cast<int32_t>(std::trunc(s.Width * k + 0.5)), static_cast<int32_t>(std::trunc(s.Height * k + 0.5))};
}

Error Window::Present(const image::RGBA& img) {
  // Reports success, unlike Resize.
  if (closed_) return {};
  return backend_->present(img, img.Bounds());
}

int Window::Pump(int limit) {
  if (closed_) return 0;
  // A handler may drop the last outside reference from inside the pump.
  std::shared_ptr<Window> self = shared_from_this();
  return backend_->pump(limit);
}

bool Window::Alive() { return !closed_ && backend_->alive(); }

void Window::Close() {
  if (closed_) return;
  // Set before the backend closes, so an event dispatched meanwhile is dropped; during destruction
  // shared_from_this would throw.
  closed_ = true;
  backend_->close();
}

void Window::SetBackground(image::Color c) {
  if (!closed_) backend_->setBackground(c);
}

bool Window::Capture() { return !closed_ && backend_->capture(); }

void Window::ReleaseCapture() {
  if (!closed_) backend_->releaseCapture();
}

void Window::Focus() {
  if (!closed_) backend_->focus();
}

bool Window::Dispatch(const Event& e) {
  if (closed_ || !handler_) return false;
  // The handler may drop the last outside reference while it runs.
  std::shared_ptr<Window> self = shared_from_this();
  return handler_(*this, e);
}

}  // namespace tessel::native
