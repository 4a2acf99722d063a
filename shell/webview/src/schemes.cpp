/*
 * Answers WebKit's requests for page files and for local files. serve_app_request takes a finished
 * answer from rules::serve_embedded and turns it into libsoup headers and a memory stream.
 * serve_asset_request checks verb, path and scope, then opens the file and streams the whole or
 * one range of it through a bounded stream. Both end in finish, which takes over the stream and
 * the headers, so each path must build its own set and return right after.
 */
#include "schemes.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gobject_ptr.h"
#include "rules.h"

namespace moxilyn::webview::detail {

namespace {

// A view of at most `remaining` bytes of another stream: a range request must end where the
// range ends, and WebKit reads a response stream to its end.
struct VelmoraBoundedStream {
    GInputStream parent;
    // Holds a reference taken in bounded_stream_new and dropped in bounded_finalize.
    GInputStream* base;
    guint64 remaining;
};
struct VelmoraBoundedStreamClass {
    GInputStreamClass parent_class;
};

// The macro defines bounded_stream_get_type and bounded_stream_parent_class, and expects
// bounded_stream_init and bounded_stream_class_init under exactly these names.
G_DEFINE_TYPE(VelmoraBoundedStream, bounded_stream, G_TYPE_INPUT_STREAM)

gssize bounded_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
    auto* self = reinterpret_cast<VelmoraBoundedStream*>(stream);
    // Compared as 64-bit numbers, so a large remainder is not cut before the smaller value is
    // picked: 4096 asked with 100 left reads 100.
    const gsize want = static_cast<gsize>(std::min<guint64>(count, self->remaining));
    // 0 tells the reader that the stream has ended, though the file itself may go on.
    if (want == 0) return 0;
    const gssize got = g_input_stream_read(self->base, buffer, want, cancellable, error);
    // An error (-1) or an early end of the file (0) leaves the count alone and is passed on.
    if (got > 0) self->remaining -= static_cast<guint64>(got);
    return got;
}

// GInputStream closes a stream that is still open when it is disposed; that comes before
// bounded_finalize drops base, so base is still valid here.
gboolean bounded_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_input_stream_close(reinterpret_cast<VelmoraBoundedStream*>(stream)->base, cancellable,
                                error);
}

void bounded_finalize(GObject* object) {
    g_object_unref(reinterpret_cast<VelmoraBoundedStream*>(object)->base);
    // Comes last, because the parent's finalize leads to the instance being freed.
    G_OBJECT_CLASS(bounded_stream_parent_class)->finalize(object);
}

void bounded_stream_class_init(VelmoraBoundedStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = bounded_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = bounded_close;
}

void bounded_stream_init(VelmoraBoundedStream* self) {
    self->base = nullptr;
    self->remaining = 0;
}

// Reads `length` bytes from where base stands, so a seek must come first. The caller keeps its own
// reference to base and owns the returned stream, which finish later drops.
GInputStream* bounded_stream_new(GInputStream* base, guint64 length) {
    auto* self =
        static_cast<VelmoraBoundedStream*>(g_object_new(bounded_stream_get_type(), nullptr));
    self->base = G_INPUT_STREAM(g_object_ref(base));
    self->remaining = length;
    return G_INPUT_STREAM(self);
}

GInputStream* memory_stream(std::string bytes) {
    // The string moves to the heap before data() is taken, since a short string keeps its bytes
    // inside the object. The GBytes borrows that buffer and deletes the string when its last
    // reference goes.
    auto* copy = new std::string(std::move(bytes));
    GBytes* gb = g_bytes_new_with_free_func(
        copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
    g_bytes_unref(gb);
    return stream;
}

// Takes over `stream` and `headers`, so a caller may use neither afterwards. The request stays
// WebKit's; it must be finished only once.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
            const std::string& content_type, SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                          soup_status_get_phrase(static_cast<guint>(status)));
    if (!content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        // The header list replaces the response's headers, so the type must be in it as well.
        if (!soup_message_headers_get_one(headers, "Content-Type")) {
            soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void add_cors(SoupMessageHeaders* headers) {
    // The page's origin is moxilyn://localhost, so its fetches of files are cross-origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    // A script cannot read Content-Range or Accept-Ranges of a cross-origin answer unless they are
    // exposed here.
    soup_message_headers_append(headers, "Access-Control-Expose-Headers",
                                "Content-Length, Content-Range, Accept-Ranges");
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    add_cors(headers);
    const auto length = static_cast<gint64>(text.size());
    finish(request, memory_stream(std::move(text)), length, status, "text/plain; charset=utf-8",
           headers);
}

}  // namespace

void serve_app_request(WebKitURISchemeRequest* request, const WebViewOptions& options) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    WebResponse response =
        rules::serve_embedded(uri ? uri : "", path ? path : "", options.lookup,
                              options.content_security_policy, options.response_hook);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string content_type;
    for (const auto& [name, value] : response.headers) {
        // The stream's own length frames the body; a stale Content-Length must not survive.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) continue;
        // finish needs the type on its own as well; as the header is also in the list, finish does
        // not add it again.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) content_type = value;
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response hook has run by now, so this is the length of the body as it is sent.
    const auto length = static_cast<gint64>(response.body.size());
    soup_message_headers_set_content_length(headers, length);
    finish(request, memory_stream(std::move(response.body)), length, response.status, content_type,
           headers);
}

void serve_asset_request(WebKitURISchemeRequest* request, const std::vector<std::string>& scope) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string verb = method ? method : "GET";
    // A preflight asks whether the real request may follow. The answer is the same for every path,
    // so the path is not looked at.
    if (verb == "OPTIONS") {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        add_cors(headers);
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "GET, HEAD");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Range");
        finish(request, memory_stream({}), 0, 204, {}, headers);
        return;
    }
    if (verb != "GET" && verb != "HEAD") {
        finish_text(request, 405, "method not allowed");
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::optional<std::string> path = rules::asset_path(raw_path ? raw_path : "");
    if (!path) {
        finish_text(request, 400, "bad file path");
        return;
    }
    // Tested before any disk access, so a path outside the scope gets 403 whether or not the file
    // exists.
    if (!in_asset_scope(*path, scope)) {
        finish_text(request, 403, "outside the asset scope: " + *path);
        return;
    }

    GObj<GFile> file(g_file_new_for_path(path->c_str()));
    GError* raw_error = nullptr;
    GObj<GFileInfo> info(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
        G_FILE_QUERY_INFO_NONE, nullptr, &raw_error));
    GErr error(raw_error);
    // Directories, devices and pipes are not served and end as 404, like a missing file.
    if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) {
        finish_text(request, 404, "not found: " + *path);
        return;
    }
    const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
    // GLib wants an empty error pointer at each call; the earlier error now belongs to `error`.
    raw_error = nullptr;
    GObj<GFileInputStream> in(g_file_read(file.get(), nullptr, &raw_error));
    error.reset(raw_error);
    if (!in) {
        const bool denied =
            error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED);
        finish_text(request, denied ? 403 : 404,
                    std::string(denied ? "not readable: " : "not found: ") + *path);
        return;
    }

    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header =
        request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    const rules::ByteRange range = rules::parse_byte_range(range_header ? range_header : "", size);

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    add_cors(headers);
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    const std::string type = rules::content_type_for(*path);

    if (range.kind == rules::ByteRange::unsatisfiable) {
        const std::string all = "bytes */" + std::to_string(size);
        soup_message_headers_append(headers, "Content-Range", all.c_str());
        soup_message_headers_set_content_length(headers, 0);
        finish(request, memory_stream({}), 0, 416, type, headers);
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    int status = 200;
    if (range.kind == rules::ByteRange::partial) {
        first = range.first;
        // Both ends are inclusive: 800 to 999 of 1000 is 200 bytes, announced as "bytes
        // 800-999/1000".
        length = range.last - range.first + 1;
        status = 206;
        const std::string spans = "bytes " + std::to_string(range.first) + "-" +
                                  std::to_string(range.last) + "/" + std::to_string(size);
        soup_message_headers_append(headers, "Content-Range", spans.c_str());
    }
    soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
    // The headers are those a GET would get, range included, but no body follows.
    if (verb == "HEAD") {
        finish(request, memory_stream({}), 0, status, type, headers);
        return;
    }
    if (first > 0) {
        raw_error = nullptr;
        if (!g_seekable_seek(G_SEEKABLE(in.get()), static_cast<goffset>(first), G_SEEK_SET, nullptr,
                             &raw_error)) {
            GErr seek_error(raw_error);
            // finish would have taken these headers; finish_text makes its own set, so they must
            // be released here.
            soup_message_headers_unref(headers);
            finish_text(request, 500, "cannot seek in " + *path);
            return;
        }
    }
    // Bounded even for a whole file: if the file grows while it is read, the body still ends at
    // the announced length. `in` can go at the end of this function, as the bounded stream holds
    // its own reference.
    GInputStream* body = bounded_stream_new(G_INPUT_STREAM(in.get()), length);
    finish(request, body, static_cast<gint64>(length), status, type, headers);
}

}  // namespace moxilyn::webview::detail
