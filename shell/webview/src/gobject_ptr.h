// Owning references to GLib objects, so every early return releases what it holds.
#pragma once

#include <glib-object.h>

#include <utility>

namespace moxilyn::webview::detail {

// Unref is part of the type and is not called for null. Copying is deleted because two owners
// would release one reference twice.
template <typename T, void (*Unref)(T*)>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller already holds and adds none.
    explicit GRef(T* adopted) : p_(adopted) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef&& o) noexcept {
        // The source is emptied first, so moving an object onto itself keeps its pointer.
        reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    ~GRef() { reset(); }

    void reset(T* adopted = nullptr) {
        if (p_) Unref(p_);
        p_ = adopted;
    }
    T* get() const { return p_; }
    // The caller must release the result from here on.
    T* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Gives g_object_unref, which takes an untyped pointer, the signature GRef expects.
template <typename T>
inline void unref_gobject(T* o) {
    g_object_unref(o);
}

// GObject-derived types: GObj<GFile> file(g_file_new_for_path(...)).
template <typename T>
using GObj = GRef<T, unref_gobject<T>>;

inline void free_error(GError* e) {
    g_error_free(e);
}
using GErr = GRef<GError, free_error>;

}  // namespace moxilyn::webview::detail
