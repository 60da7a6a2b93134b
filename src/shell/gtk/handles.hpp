#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <webkit2/webkit2.h>

namespace app_lib::shell::gtk {

// Owns one reference of a reference-counted toolkit object; copies take another.
template <class T, auto Ref, auto Unref>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes over a reference that the caller owns, such as a "transfer full" result.
  static RefPtr adopt(T* owned) { return RefPtr(owned); }
  // Takes a reference of its own to an object that someone else keeps.
  static RefPtr share(T* borrowed) {
    if (borrowed != nullptr) Ref(borrowed);
    return RefPtr(borrowed);
  }

  RefPtr(const RefPtr& other) : RefPtr(share(other.ptr_)) {}
  RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~RefPtr() {
    if (ptr_ != nullptr) Unref(ptr_);
  }

  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  explicit RefPtr(T* ptr) : ptr_(ptr) {}
  T* ptr_ = nullptr;
};

template <class T>
using GObjectPtr = RefPtr<T, g_object_ref, g_object_unref>;
using VariantPtr = RefPtr<GVariant, g_variant_ref, g_variant_unref>;
using UserScriptPtr = RefPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using ScriptMessageReplyPtr = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref,
                                     webkit_script_message_reply_unref>;
using ApplicationInfoPtr =
    RefPtr<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;

// Sole owners of what GLib frees rather than counts.
template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using ErrorPtr = std::unique_ptr<GError, Freer<g_error_free>>;
using CharsPtr = std::unique_ptr<gchar, Freer<g_free>>;
using StrvPtr = std::unique_ptr<gchar*, Freer<g_strfreev>>;

}  // namespace app_lib::shell::gtk
