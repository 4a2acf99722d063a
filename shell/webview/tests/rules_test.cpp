// The web-view layer's rules without a window: page-file lookup, the asset scheme's paths and
// ranges, the link filter, dropped-file lists, dialog options and the event script.
#include "rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "downloads.h"
#include "moxilyn/webview.h"
#include "plugins.h"
#include "test_support.h"

namespace moxilyn::webview {
namespace {

using rules::ByteRange;
using rules::embedded_candidates;
using rules::serve_embedded;

std::string header(const WebResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return "<none>";
}

TEST(EmbeddedLookup, CandidatesFollowTheFallbackOrder) {
    struct Case {
        std::string path;
        std::vector<std::string> keys;
    };
    // One trailing slash is dropped and a leading one is added if missing, then the key is tried
    // as it is, with ".html", with "/index.html", and last as the start page. "/ui-shell/" thus
    // begins at "/ui-shell". A path left empty becomes "/index.html", so that key stands at both
    // ends of its list. "//" loses one slash only and keeps "/" as its key.
    const Case cases[] = {
        {"/", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
        {"", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
        {"/reader.js", {"/reader.js", "/reader.js.html", "/reader.js/index.html", "/index.html"}},
        {"/ui-shell/", {"/ui-shell", "/ui-shell.html", "/ui-shell/index.html", "/index.html"}},
        {"about", {"/about", "/about.html", "/about/index.html", "/index.html"}},
        {"//", {"/", "/.html", "//index.html", "/index.html"}},
    };
    for (const Case& c : cases) EXPECT_EQ(embedded_candidates(c.path), c.keys) << c.path;
}

// Keys are in decoded form, so "/my file.css" is reached by a request for "/my%20file.css". The
// wasm body gives its length of 4 because a plain literal would end at its leading NUL and leave
// an empty string.
const std::map<std::string, std::string> kFiles = {
    {"/index.html", "<html>start</html>"},
    {"/reader.js", "js"},
    {"/guide.html", "guide"},
    {"/docs/index.html", "docs"},
    {"/vendor/web-ifc/web-ifc.wasm", std::string("\0asm", 4)},
    {"/brand/fonts/baloo2-vf-latin.woff2", "font"},
    {"/my file.css", "css"},
};

// Wraps kFiles as the lookup that serve_embedded calls with one candidate key after another;
// nullopt means "try the next". The lambda captures nothing, since the table lives for the whole
// program, so the returned function can outlive this call.
EmbeddedLookup table_lookup() {
    return [](std::string_view key) -> std::optional<std::string> {
        const auto it = kFiles.find(std::string(key));
        if (it == kFiles.end()) return std::nullopt;
        return it->second;
    };
}

TEST(EmbeddedLookup, EachRequestIsServedByTheFirstKeyThatExists) {
    struct Case {
        std::string path;
        std::string body;
        std::string type;
    };
    // The content type follows the key that was found, not the path that was asked for. "/guide"
    // misses as it stands and hits "/guide.html", so it is sent as HTML; "/missing.js" falls
    // through to the start page and is answered 200 with an HTML type, not 404.
    const Case cases[] = {
        {"/", "<html>start</html>", "text/html; charset=utf-8"},
        {"/index.html", "<html>start</html>", "text/html; charset=utf-8"},
        {"/reader.js", "js", "text/javascript; charset=utf-8"},
        {"/guide", "guide", "text/html; charset=utf-8"},
        {"/docs/", "docs", "text/html; charset=utf-8"},
        {"/docs", "docs", "text/html; charset=utf-8"},
        {"/missing.js", "<html>start</html>", "text/html; charset=utf-8"},
        {"/vendor/web-ifc/web-ifc.wasm", std::string("\0asm", 4), "application/wasm"},
        {"/brand/fonts/baloo2-vf-latin.woff2", "font", "font/woff2"},
        {"/my%20file.css", "css", "text/css; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const WebResponse r = serve_embedded("moxilyn://localhost" + c.path, c.path, table_lookup(),
                                             "default-src 'self'", {});
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
        EXPECT_EQ(header(r, "Content-Type"), c.type) << c.path;
        // The length counts bytes, so the wasm body with its embedded NUL must report 4.
        EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.body.size())) << c.path;
    }
}

TEST(EmbeddedLookup, EveryAnswerCarriesThePolicyExactly) {
    const std::string csp = "default-src 'self'; script-src 'self' 'unsafe-inline'";
    // The four paths take different ways through serve_embedded: the start page, a direct hit, no
    // file at all, and an escape that cannot be decoded. The error answers must carry the policy
    // just as the pages do.
    for (const std::string path : {"/", "/reader.js", "/nothing", "/bad%zz"}) {
        // An empty lookup is needed to get an answer without a file, because with the table
        // "/nothing" would fall back to "/index.html".
        const EmbeddedLookup lookup = path == "/nothing" ? EmbeddedLookup{} : table_lookup();
        const WebResponse r = serve_embedded("moxilyn://localhost" + path, path, lookup, csp, {});
        EXPECT_EQ(header(r, "Content-Security-Policy"), csp) << path;
    }
    // With an empty policy the header is left out altogether, not sent with an empty value.
    const WebResponse none = serve_embedded("moxilyn://localhost/", "/", table_lookup(), "", {});
    EXPECT_EQ(header(none, "Content-Security-Policy"), "<none>");
}

TEST(EmbeddedLookup, AnEmptyTableAnswers404AndABadEscape400) {
    // This lookup misses on each key, "/index.html" included, which is what it takes to reach 404.
    // In the two requests below the table does hold a start page, yet a bad escape ends in 400 and
    // never gets the fallback.
    const WebResponse missing =
        serve_embedded("moxilyn://localhost/x", "/x",
                       [](std::string_view) { return std::optional<std::string>(); }, "p", {});
    EXPECT_EQ(missing.status, 404);
    const WebResponse bad =
        serve_embedded("moxilyn://localhost/%zz", "/%zz", table_lookup(), "p", {});
    EXPECT_EQ(bad.status, 400);
    // "%00" is a well-formed escape, but the NUL it decodes to is refused like a malformed one.
    const WebResponse nul =
        serve_embedded("moxilyn://localhost/a%00", "/a%00", table_lookup(), "p", {});
    EXPECT_EQ(nul.status, 400);
}

TEST(EmbeddedLookup, TheHookSeesTheFullUriAndMayRewriteTheAnswer) {
    std::vector<std::string> seen;
    // The hook gets the finished response by reference and has the last word on it. It makes the
    // body longer here, so it also drops the Content-Length that was computed for the shorter one;
    // the check below shows that the header is not put back afterwards.
    const ResponseHook hook = [&seen](std::string_view uri, WebResponse& r) {
        seen.emplace_back(uri);
        r.body += "+hooked";
        std::erase_if(r.headers, [](const auto& h) { return h.first == "Content-Length"; });
    };
    // The URI and the path are passed separately: the query "?v=2" reaches the hook but takes no
    // part in the file lookup.
    const WebResponse r = serve_embedded("moxilyn://localhost/index.html?v=2", "/index.html",
                                         table_lookup(), "p", hook);
    EXPECT_EQ(seen, std::vector<std::string>{"moxilyn://localhost/index.html?v=2"});
    EXPECT_EQ(r.body, "<html>start</html>+hooked");
    EXPECT_EQ(header(r, "Content-Length"), "<none>");
    // Answers without a file pass the hook too: every response of the scheme does.
    seen.clear();
    const WebResponse missing = serve_embedded("moxilyn://localhost/x", "/x", {}, "p", hook);
    EXPECT_EQ(seen, std::vector<std::string>{"moxilyn://localhost/x"});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found+hooked");
}

TEST(ContentType, ExtensionsMapWithoutRegardToCase) {
    // Only the last path component is searched for an extension: in "dir.d/noext" the dot belongs
    // to the folder, so the type is the generic one, as it is for unknown extensions.
    const std::pair<std::string, std::string> cases[] = {
        {"a.HTML", "text/html; charset=utf-8"},
        {"x/y.Js", "text/javascript; charset=utf-8"},
        {"m.json", "application/json"},
        {"s.svg", "image/svg+xml"},
        {"w.wasm", "application/wasm"},
        {"model.GLB", "model/gltf-binary"},
        {"LICENSE.md", "text/markdown; charset=utf-8"},
        {"VERSION.txt", "text/plain; charset=utf-8"},
        {"noext", "application/octet-stream"},
        {"dir.d/noext", "application/octet-stream"},
        {"strange.xyz", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(rules::content_type_for(path), type) << path;
}

TEST(AssetScheme, UrlsMatchThePagesEncodeUriComponentAndDecodeBack) {
    // Slashes inside the file path are escaped too, so the whole path travels as one URL segment.
    // Escaping works on UTF-8 bytes: "ü" is the two bytes C3 BC and becomes "%C3%BC". The marks in
    // the next case are those that encodeURIComponent leaves alone.
    EXPECT_EQ(rules::asset_url("/home/a b/ü.glb"),
              "asset://localhost/%2Fhome%2Fa%20b%2F%C3%BC.glb");
    EXPECT_EQ(rules::asset_url("/x/(a)!~*'-_.glb"), "asset://localhost/%2Fx%2F(a)!~*'-_.glb");
    // These names hold characters with a meaning in URLs. A bare "%" would read as the start of an
    // escape, and "#" or "?" would end the path early, so the round trip fails if one of them is
    // left unescaped.
    for (const std::string path : {"/home/a b/ü.glb", "/tmp/100%.glb", "/a/#b?c.glb"}) {
        const std::string url = rules::asset_url(path);
        // Cuts off scheme and host, which leaves the path part that asset_path expects, with its
        // leading slash.
        const std::string request_path = url.substr(std::string("asset://localhost").size());
        EXPECT_EQ(rules::asset_path(request_path), path) << url;
    }
}

TEST(AssetScheme, RequestPathsDecodeToAbsolutePathsOrNothing) {
    // An escaped and a plain leading slash give the same result, with one slash and not two. A
    // cut-off escape, a decoded NUL, an empty path and a path without a leading slash give
    // nullopt, while "/" is valid and names the root.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/%2Fhome%2Fa.glb", "/home/a.glb"},
        {"/home/a.glb", "/home/a.glb"},  // written without escapes
        {"/", "/"},
        {"", std::nullopt},
        {"/%2", std::nullopt},
        {"/%2Fa%00b", std::nullopt},
        {"relative", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rules::asset_path(in), out) << in;
}

TEST(AssetScheme, RangeHeadersGiveOnePartOrTheWholeFile) {
    struct Case {
        std::string header;
        std::uint64_t size;
        ByteRange::Kind kind;
        std::uint64_t first, last;
    };
    // Both ends are inclusive and the end is clamped to the last byte: "90-500" of 100 bytes gives
    // 90 to 99. "-10" means the final ten bytes, so it starts at 100 - 10 = 90. A well-formed
    // range that covers no byte is unsatisfiable, whereas a malformed, reversed or multi-part one
    // is ignored and yields the whole file. The last case is 2^64, one more than 64 bits hold; if
    // it wrapped to 0 it would come out as a valid range from the first byte.
    const Case cases[] = {
        {"", 100, ByteRange::whole, 0, 0},
        {"bytes=0-9", 100, ByteRange::partial, 0, 9},
        {"bytes=10-", 100, ByteRange::partial, 10, 99},
        {"bytes=90-500", 100, ByteRange::partial, 90, 99},
        {"bytes=-10", 100, ByteRange::partial, 90, 99},
        {"bytes=-500", 100, ByteRange::partial, 0, 99},
        {"Bytes= 5-5 ", 100, ByteRange::partial, 5, 5},
        {"bytes=100-", 100, ByteRange::unsatisfiable, 0, 0},
        {"bytes=0-", 0, ByteRange::unsatisfiable, 0, 0},
        {"bytes=-0", 100, ByteRange::unsatisfiable, 0, 0},
        {"bytes=9-3", 100, ByteRange::whole, 0, 0},
        {"bytes=0-1,5-6", 100, ByteRange::whole, 0, 0},
        {"bytes=x-1", 100, ByteRange::whole, 0, 0},
        {"bytes=1", 100, ByteRange::whole, 0, 0},
        {"items=0-1", 100, ByteRange::whole, 0, 0},
        {"bytes=18446744073709551616-", 100, ByteRange::whole, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteRange r = rules::parse_byte_range(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // For the other kinds the zeros in the table are fillers, and first and last are not
        // checked.
        if (c.kind == ByteRange::partial) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

TEST(AssetScheme, TheScopeAdmitsOnlyPathsItsPatternsMatchAfterDotsAreResolved) {
    struct Case {
        std::vector<std::string> scope;
        std::string path;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {{"**"}, "/", true},
        {{"**"}, "/home/a b/Mô hình.glb", true},
        {{}, "/home/a.glb", false},
        {{"/home/m/**"}, "/home/m/x/y.glb", true},
        {{"/home/m/**"}, "/home/mx/y.glb", false},
        {{"/home/m/**"}, "/home/m/../etc/passwd", false},
        {{"/home/m/**"}, "/home/m/./x/../y.glb", true},
        {{"/home/m/*.glb"}, "/home/m/a.glb", true},
        {{"/home/m/*.glb"}, "/home/m/sub/a.glb", false},
        {{"/home/m/?.glb"}, "/home/m/a.glb", true},
        {{"/home/m/?.glb"}, "/home/m/ab.glb", false},
        {{"/home/m/**/*.glb"}, "/home/m/a/b/c.glb", true},
        {{"/home/m/**/*.glb"}, "/home/m/a/b/c.skp", false},
        {{"/tmp/**", "/home/m/*"}, "/home/m/a", true},
        {{"/tmp/**", "/home/m/*"}, "/var/a", false},
        {{"*"}, "/a", false},
    };
    for (const auto& c : cases) {
        // The failure message names the first pattern only, and an empty scope has none to index,
        // hence the check.
        EXPECT_EQ(in_asset_scope(c.path, c.scope), c.admitted)
            << c.path << " in " << (c.scope.empty() ? "(none)" : c.scope[0]);
    }
    // Many stars against a long path stay linear, not exponential.
    EXPECT_FALSE(in_asset_scope("/" + std::string(4000, 'a'), {"/*a*a*a*a*a*a*a*a*a*a*b"}));
}

// Refusals answer at once, before any dialog or toolkit call, so no window is needed here.
TEST(PluginGrant, OnlyGrantedPluginCommandsAreAnswered) {
    const std::vector<std::string> grant = {"plugin:shell|open", "plugin:fs|exists"};
    std::vector<std::string> opened;
    // Records the link instead of launching anything, so the test can tell which links got as far
    // as being opened.
    const auto opener = [&opened](const std::string& url) { opened.push_back(url); };
    struct Case {
        std::string name;
        nlohmann::json args;
        bool ok;
        std::string value;
    };
    // A grant alone is not enough: "plugin:shell|open" is granted, yet its link must still pass
    // the link filter. A success carries the JSON text "null" as its value, a refusal carries a
    // plain message.
    const std::vector<Case> cases = {
        {"plugin:shell|open", {{"path", "mailto:hi@example.com"}}, true, "null"},
        {"plugin:shell|open",
         {{"path", "file:///etc/passwd"}},
         false,
         "not allowed to open file:///etc/passwd"},
        {"plugin:dialog|open", nlohmann::json::object(), false, "plugin:dialog|open not allowed"},
        {"plugin:dialog|message", {{"message", "x"}}, false, "plugin:dialog|message not allowed"},
        {"plugin:shell|execute", nlohmann::json::object(), false,
         "plugin:shell|execute not allowed"},
        // Granted, but the layer has no such plugin.
        {"plugin:fs|exists", {{"path", "/"}}, false, "plugin:fs|exists not allowed"},
    };
    for (const auto& c : cases) {
        int answers = 0;
        CommandReply reply;
        // The window is null, which works because these commands answer without touching it. The
        // callback must have run by the time the call returns: it writes to locals of this loop
        // through references, and they are read straight afterwards.
        detail::run_plugin_command(nullptr, c.name, c.args, grant, opener, [&](CommandReply r) {
            ++answers;
            reply = std::move(r);
        });
        // Counting the answers catches a command that replies twice as well as one that never
        // replies.
        EXPECT_EQ(answers, 1) << c.name;
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.value, c.value) << c.name;
    }
    // One entry for the whole table shows that the refused file link was stopped before the
    // opener.
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:hi@example.com"});
}

TEST(Downloads, TheSaveDialogStartsInTheDownloadFolderWithTheSuggestedNamesLastPart) {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // GLib returns null when no download folder is configured, and a std::string must not be built
    // from null, so the home folder takes its place.
    const std::string folder = special ? special : g_get_home_dir();
    // Folders in the suggested name are dropped, so it cannot move the dialog's starting point
    // elsewhere: "../../.bashrc" keeps just ".bashrc". Where no usable last part remains, as with
    // "", ".", ".." and "/", the name is "download".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"measurements.csv", "measurements.csv"},
        {"Mặt đứng 1.png", "Mặt đứng 1.png"},
        {"sub/plan.dxf", "plan.dxf"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"/", "download"},
    };
    for (const auto& [suggested, name] : cases) {
        EXPECT_EQ(detail::download_default_path(suggested), folder + "/" + name) << suggested;
    }
}

TEST(Downloads, APartFileSitsHiddenBesideTheChosenFile) {
    // The part name is a dot, the full file name, then the two numbers and ".part", in the same
    // folder as the target.
    EXPECT_EQ(detail::download_part_path("/home/a/plan.dxf", 42, 3), "/home/a/.plan.dxf.42-3.part");
    EXPECT_EQ(detail::download_part_path("/home/a/Mặt đứng 1.png", 7, 1), "/home/a/.Mặt đứng 1.png.7-1.part");
    // The second number alone must keep two downloads of the same file apart, or they would write
    // into one part file.
    EXPECT_NE(detail::download_part_path("/x/a.csv", 1, 1), detail::download_part_path("/x/a.csv", 1, 2));
}

// Masks off the file-type bits and keeps the permission, set-id and sticky bits, so the result
// compares directly with an octal mode. stat follows links, so a link reports the mode of the file
// it names.
mode_t mode_of(const std::filesystem::path& p) {
    // The word struct is needed because a function named stat hides the type of the same name.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts the direct entries of a folder, hidden ones included, which is what reveals a part file
// left behind.
size_t entries_in(const std::filesystem::path& folder) {
    const std::filesystem::directory_iterator it(folder);
    return static_cast<size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

// What the web view wrote lands where a replacing write would: through a link to the file it
// names (the part file beside that file, so the rename stays in one folder), keeping that
// file's mode; a fresh file keeps the mode it was written with.
TEST(Downloads, AFinishedDownloadReplacesTheFileALinkNamesAndKeepsItsMode) {
    namespace fs = std::filesystem;
    moxtest::ScratchDir dir;
    // The scratch folder may itself be reached through a link. The plan resolves links, so the
    // expected part path has to start from the resolved folder or the comparison below could fail.
    // "store" is appended afterwards because canonical needs a path that exists.
    const fs::path store = fs::canonical(dir.path()) / "store";
    const fs::path real = store / "plan.csv";
    moxtest::write_file(real, "old plan");
    ::chmod(real.c_str(), 0640);
    fs::create_directories(dir / "chosen");
    fs::create_symlink(real, dir / "chosen/plan.csv");

    detail::DownloadLanding landing;
    // nullopt means success here and in land_download; otherwise the value is the error text. The
    // test stops on failure, since the steps below write to the path the plan put into landing.
    ASSERT_EQ(detail::plan_download(dir / "chosen/plan.csv", 42, 3, landing), std::nullopt);
    EXPECT_EQ(landing.part, (store / ".plan.csv.42-3.part").string());
    // The test plays the web view's role and writes the part file itself, between planning and
    // landing. Its mode is set to 0666 so that it differs from the old file's 0640, which must
    // win.
    moxtest::write_file(landing.part, "new plan");
    ::chmod(landing.part.c_str(), 0666);
    EXPECT_EQ(detail::land_download(landing), std::nullopt);
    // The link must survive: a rename onto the link's own path would replace it with a regular
    // file and leave the old plan untouched in the store.
    EXPECT_TRUE(fs::is_symlink(dir / "chosen/plan.csv"));
    EXPECT_EQ(moxtest::read_file(dir / "chosen/plan.csv"), "new plan");
    EXPECT_EQ(mode_of(real), 0640u);
    // One entry in each folder means the part file was moved into place, not copied and left
    // there.
    EXPECT_EQ(entries_in(store), 1u);
    EXPECT_EQ(entries_in(dir / "chosen"), 1u);

    // Nothing exists at this path, so there is no mode to keep. 0604 is a mode that file creation
    // would hardly give by default, so finding it afterwards shows that the part file's own mode
    // was carried over.
    ASSERT_EQ(detail::plan_download(dir / "fresh.csv", 1, 1, landing), std::nullopt);
    moxtest::write_file(landing.part, "fresh");
    ::chmod(landing.part.c_str(), 0604);
    EXPECT_EQ(detail::land_download(landing), std::nullopt);
    EXPECT_EQ(moxtest::read_file(dir / "fresh.csv"), "fresh");
    EXPECT_EQ(mode_of(dir / "fresh.csv"), 0604u);

    // A folder as target is refused while planning, before a part file has been written.
    EXPECT_EQ(detail::plan_download(dir / "chosen", 1, 2, landing), "Is a directory (os error 21)");
}

// A part file that cannot be put in place is removed, not left beside the user's files.
TEST(Downloads, APartFileThatCannotLandIsRemoved) {
    moxtest::ScratchDir dir;
    detail::DownloadLanding landing;
    // Planning succeeds even though the folder "gone" does not exist; the failure comes only at
    // landing.
    ASSERT_EQ(detail::plan_download(dir / "gone/plan.csv", 1, 1, landing), std::nullopt);
    // The planned part path would lie in the missing folder, so it is pointed at one that exists.
    // The part file can then be written, and the move fails because of its destination.
    landing.part = (dir / ".plan.csv.1-1.part").string();
    moxtest::write_file(landing.part, "new plan");
    // The reported error is the one from the failed move, although the part file is removed as
    // well.
    EXPECT_EQ(detail::land_download(landing), "No such file or directory (os error 2)");
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(LinkFilter, OnlyWebAndMailLinksOpen) {
    // Schemes compare without regard to case. A web link needs "//" and a host that is not empty
    // and does not start with "-"; a mail link needs an address before any "?". A space or line
    // break refuses the link even at its very end. The layer's own asset and moxilyn schemes are
    // refused too.
    const std::pair<std::string, bool> cases[] = {
        {"https://example.com/community", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/a?b#c", true},
        {"https://user@example.com/", true},
        {"https://[::1]:8080/", true},
        {"mailto:team@example.com", true},
        {"MAILTO:team@example.com?subject=hi", true},
        {"mailto:", false},
        {"mailto:?subject=x", false},
        {"https://", false},
        {"https:///path", false},
        {"https:example.com", false},
        {"http://-bad.example", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"asset://localhost/%2Fetc%2Fpasswd", false},
        {"moxilyn://localhost/index.html", false},
        {"/usr/bin/xterm", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto& [url, open] : cases) EXPECT_EQ(is_openable_link(url), open) << url;
}

TEST(DroppedFiles, UriListsGiveLocalPathsOnly) {
    // Lines may end in CRLF or a bare LF, and the last one needs no ending. An empty host and
    // "localhost" both mean this machine. A comment, a blank line, another host or a bad escape
    // drops that line alone: "/last.ifc" still comes through after "bad%zz".
    const std::string list =
        "# comment\r\n"
        "file:///home/me/house%20plan.skp\r\n"
        "file://localhost/tmp/a.glb\r\n"
        "https://example.com/x.glb\r\n"
        "\r\n"
        "file://otherhost/x.glb\r\n"
        "file:///bad%zz\n"
        "file:///last.ifc";
    EXPECT_EQ(rules::paths_from_uri_list(list),
              (std::vector<std::string>{"/home/me/house plan.skp", "/tmp/a.glb", "/last.ifc"}));
    EXPECT_TRUE(rules::paths_from_uri_list("").empty());
}

TEST(EventScript, NamesAndPayloadsCannotBreakOutOfTheCall) {
    // The payload is already JSON text and is passed as a string literal, so its quotes are
    // escaped once more: "line" with its quotes arrives as \"line\" inside the outer pair. The
    // "&&" makes the script do nothing on a page that has no bridge object.
    EXPECT_EQ(rules::event_script(7, "convert://progress", "\"line\""),
              "window.__MOXILYN_BRIDGE__&&window.__MOXILYN_BRIDGE__.__deliver(7,"
              "\"convert://progress\",\"\\\"line\\\"\");");
    const std::string hostile = rules::event_script(1, "x\");alert(1);//", "\"</script>\u2028\"");
    // The quote in the name must stay escaped, which keeps ");alert(1);//" inside the string
    // literal instead of ending the call.
    EXPECT_NE(hostile.find("\"x\\\");alert(1);//\""), std::string::npos);
    EXPECT_EQ(hostile.back(), ';');
    // Invalid UTF-8 in a payload is replaced, not passed on.
    EXPECT_NE(rules::event_script(2, "e", "\"\xff\"").find("\xef\xbf\xbd"), std::string::npos);
}

TEST(DialogOptions, OpenAndSaveOptionsDecodeStrictly) {
    using detail::parse_file_dialog;
    using nlohmann::json;
    std::string error;
    // The second argument selects the dialog: false decodes for open, true for save. On failure
    // the result is empty and the text is in error.
    const auto open = parse_file_dialog(
        json::parse(R"({"options":{"title":"Open model","multiple":false,"directory":false,
                      "filters":[{"name":"3D Models","extensions":["glb","gltf","skp"]}]}})"),
        false, error);
    ASSERT_TRUE(open) << error;
    EXPECT_EQ(open->title, "Open model");
    ASSERT_EQ(open->filters.size(), 1u);
    EXPECT_EQ(open->filters[0].name, "3D Models");
    EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"glb", "gltf", "skp"}));

    const auto folder = parse_file_dialog(
        json::parse(R"({"options":{"directory":true,"multiple":false,"title":"Folder"}})"), false,
        error);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->directory);

    // A save dialog picks a file, so "directory":true is accepted but has no effect on the result.
    const auto save =
        parse_file_dialog(json::parse(R"({"options":{"defaultPath":"model.glb","directory":true,
                      "filters":[{"name":"GLB","extensions":["glb"]}]}})"),
                          true, error);
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->save);
    EXPECT_FALSE(save->directory);
    EXPECT_EQ(save->default_path, "model.glb");

    // Missing options and null options both count as no options and are valid.
    EXPECT_TRUE(parse_file_dialog(json::object(), false, error));
    EXPECT_TRUE(parse_file_dialog(json::parse(R"({"options":null})"), false, error));

    // Each text is valid JSON, so json::parse does not throw and the refusal comes from the
    // decoder. Wrong types are not converted, and a filter needs an extension list whose entries
    // are non-empty strings; one bad entry refuses the whole request.
    for (const char* bad : {R"([])", R"({"options":3})", R"({"options":{"title":1}})",
                            R"({"options":{"multiple":"yes"}})", R"({"options":{"filters":{}}})",
                            R"({"options":{"filters":[{"name":"x"}]}})",
                            R"({"options":{"filters":[{"name":"x","extensions":[""]}]}})",
                            R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"}) {
        EXPECT_FALSE(parse_file_dialog(json::parse(bad), true, error)) << bad;
        // The message names the save command because these calls pass true.
        EXPECT_EQ(error, "invalid options for plugin:dialog|save") << bad;
    }
}

TEST(DialogOptions, ExtensionPatternsIgnoreCase) {
    // Glob matching distinguishes case, so each letter becomes a bracket with both forms, while a
    // digit stays as it is.
    EXPECT_EQ(detail::extension_pattern("glb"), "*.[gG][lL][bB]");
    EXPECT_EQ(detail::extension_pattern("3ds"), "*.3[dD][sS]");
    // A lone "*" means any file, so it gets no "*." in front, which would shut out names without a
    // dot. In "a*" the star is put in brackets and matches a literal star.
    EXPECT_EQ(detail::extension_pattern("*"), "*");
    EXPECT_EQ(detail::extension_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace moxilyn::webview
