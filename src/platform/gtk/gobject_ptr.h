/*
 * Deleters that let std::unique_ptr drop one GObject reference or free a GError when the pointer
 * goes out of scope.
 */
#pragma once
// Owning references to GObjects and GErrors.

#include <glib-object.h>

#include <memory>

namespace platform::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace platform::gtk
