/*
 * Checks how the viewer's start page is recognised by its URI and rewritten before it is served. A
 * hand-made page goes through the patch functions, which swap three known statements, insert an
 * automation module into the first module script and drop the stale length headers. The same
 * search table is then counted against the real viewer page, and its replacement code is run in
 * Node when that is available. The constants below must stay equal, byte for byte, to the search
 * texts in the table.
 */
#include "moxilyn/start_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using moxilyn::webview::WebResponse;

namespace {

const std::string kListen = "const nativeListen = window.__MOXILYN_BRIDGE__?.listen;";
const std::string kInvoke = "const nativeInvoke = window.__MOXILYN_BRIDGE__?.invoke;";
const std::string kRefusal =
    "    if (filePath.toLowerCase().endsWith('.skp')) {\n"
    "      showToast('Use Convert\\u2026 to turn a .skp into a .glb first');\n"
    "      return;\n"
    "    }\n"
    "    loadFileFromPath(filePath);";

// A page with the three statements, the refusal block twice, and a second module script.
std::string page() {
    // The plain script comes first on purpose: its closing tag is the first one in the page, so an
    // insertion that merely looked for the first closing tag would land in the wrong script.
    return "<!doctype html><script>var plain = 1;</script>\n<script type=\"module\">\n" + kListen +
           "\n" + kInvoke + "\nfunction a(filePath) {\n" + kRefusal +
           "\n}\nfunction b(filePath) {\n" + kRefusal +
           "\n}\n</script>\n<script type=\"module\">second();</script>\n";
}

// Carries two length headers in different case with different values, so a rewrite has to match
// the name without regard to case and remove more than one.
WebResponse response(std::string body) {
    WebResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/html"},
                 {"Content-Length", std::to_string(body.size())},
                 {"Content-Security-Policy", "default-src 'self'"},
                 {"content-length", "1"}};
    r.body = std::move(body);
    return r;
}

// Counts matches that do not overlap by stepping past each one. The searched text must not be
// empty, or the step would be zero and the loop would not end.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

}  // namespace

// The path alone decides, after the query and fragment are cut off. It must be empty, "/" or end
// in "/index.html" with that exact case, so "/about?p=/index.html" fails because the match sits in
// the query, and "index.html" fails for want of the slash.
TEST(StartPageUri, OnlyTheRootAndIndexHtmlPathsAreTheStartPage) {
    const std::pair<const char*, bool> cases[] = {
        {"moxilyn://localhost/", true},
        {"moxilyn://localhost", true},  // an empty path counts as "/"
        {"moxilyn://localhost?x=1", true},
        {"moxilyn://localhost/index.html", true},
        {"moxilyn://localhost/index.html?v=2", true},
        {"moxilyn://localhost/sub/index.html", true},
        {"moxilyn://localhost/index.html#top", true},
        {"/index.html", true},
        {"moxilyn://localhost/index.htm", false},
        {"moxilyn://localhost/INDEX.HTML", false},
        {"moxilyn://localhost/reader.js", false},
        {"moxilyn://localhost/xindex.html", false},
        {"moxilyn://localhost/about?p=/index.html", false},
        {"index.html", false},
        {"", false},  // neither scheme nor path
    };
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(moxilyn::app::is_start_page_uri(uri), expected) << uri;
}

TEST(StartPageRewrite, TheSearchTextsHaveTheirShippedLengths) {
    const auto table = moxilyn::app::start_page_replacements();
    // Asserted, not expected, because the lines below index the table. Its order (listen, invoke,
    // refusal) is relied on by the other tests too.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].search, kListen);
    EXPECT_EQ(table[1].search, kInvoke);
    EXPECT_EQ(table[2].search, kRefusal);
    EXPECT_EQ(table[2].search.size(), 173u);
    EXPECT_EQ(table[1].replacement,
              "const nativeInvoke = captureNativeLogs(window.__MOXILYN_BRIDGE__?.invoke);");
    EXPECT_EQ(table[0].replacement, "const nativeListen = window.__MOXILYN__?.event?.listen;");
    // The replacement keeps the four-space indent of the block it takes over.
    EXPECT_EQ(table[2].replacement.rfind("    ", 0), 0u);
}

TEST(StartPageRewrite, AllThreeReplacementsAndTheModuleBeforeTheFirstModulesClose) {
    WebResponse r = response(page());
    // The query is there to show that a versioned address still gets the rewrite.
    moxilyn::app::patch_index_response("moxilyn://localhost/index.html?v=2", r);
    const auto table = moxilyn::app::start_page_replacements();
    EXPECT_EQ(count(r.body, std::string(table[0].replacement)), 1u);
    EXPECT_EQ(count(r.body, std::string(table[1].replacement)), 1u);
    EXPECT_EQ(count(r.body, std::string(table[2].replacement)), 2u);  // both copies
    EXPECT_EQ(count(r.body, kRefusal), 0u);
    EXPECT_EQ(count(r.body, kInvoke), 0u);

    const std::string module(moxilyn::app::automation_module_text());
    const auto at = r.body.find(module);
    ASSERT_NE(at, std::string::npos);
    // Nine is the length of the closing tag, which must follow the module directly.
    EXPECT_EQ(r.body.compare(at + module.size(), 9, "</script>"), 0);
    EXPECT_LT(r.body.find("<script type=\"module\">"), at);
    EXPECT_GT(r.body.find("second();"), at);  // the second module is untouched

    // Exactly the module's length longer than the replaced text.
    std::string replaced = page();
    // Rebuilds the expected body without the module, independently of the code under test. Each
    // search resumes after the inserted text, so a replacement is not scanned again.
    for (const auto& rep : table) {
        for (auto p = replaced.find(rep.search); p != std::string::npos;
             p = replaced.find(rep.search, p + rep.replacement.size())) {
            replaced.replace(p, rep.search.size(), rep.replacement);
        }
    }
    // Together with the position check above, this shows that nothing else was added or lost.
    EXPECT_EQ(r.body.size(), replaced.size() + module.size());

    // Every Content-Length header goes, the others stay in order.
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].first, "Content-Type");
    EXPECT_EQ(r.headers[1].first, "Content-Security-Policy");
    EXPECT_EQ(r.status, 200);
}

TEST(StartPageRewrite, IsAllOrNothingWithoutEitherTag) {
    const std::string bodies[] = {
        // No module script: the statements are there but are served unchanged.
        "<script>\n" + kListen + "\n" + kInvoke + "\n</script>",
        // A module script that never closes.
        "<script type=\"module\">\n" + kInvoke + "\n",
        // Not UTF-8.
        "<script type=\"module\">\n" + kInvoke + "\n\xff</script>",
        // The opening tag in another spelling does not count.
        "<script type='module'>\n" + kInvoke + "\n</script>",
    };
    // Each body holds at least one statement that could be replaced, so an unchanged body proves
    // that nothing was done halfway. The length headers must stay as well, since the old body is
    // still what is served.
    for (const auto& body : bodies) {
        WebResponse r = response(body);
        const WebResponse before = r;
        moxilyn::app::patch_index_response("moxilyn://localhost/", r);
        EXPECT_EQ(r.body, before.body);
        EXPECT_EQ(r.headers, before.headers);
    }
}

TEST(StartPageRewrite, AMissingSearchTextStillGetsTheOthersAndTheModule) {
    // Only one of the three statements is present. An absent search text is not a failure; the
    // module is inserted all the same.
    WebResponse r = response("<script type=\"module\">\n" + kListen + "\n</script>");
    moxilyn::app::rewrite_index_html(r);
    EXPECT_NE(r.body.find("window.__MOXILYN__?.event?.listen"), std::string::npos);
    EXPECT_NE(r.body.find(moxilyn::app::automation_module_text()), std::string::npos);
}

TEST(StartPageRewrite, OtherResponsesPassUnchanged) {
    for (const char* uri : {"moxilyn://localhost/reader.js", "moxilyn://localhost/INDEX.HTML",
                            "moxilyn://localhost/index.htm"}) {
        WebResponse r = response(page());
        moxilyn::app::patch_index_response(uri, r);
        EXPECT_EQ(r.body, page()) << uri;
        // Four headers means that both length entries survived.
        EXPECT_EQ(r.headers.size(), 4u) << uri;
    }
}

TEST(StartPageRewrite, TheServedViewerPageGetsEveryReplacement) {
    // This is the real page, not the sample above. Since a missing search text does not stop the
    // rewrite, a changed statement in the page would otherwise go unnoticed; the counts here make
    // it fail.
    std::ifstream in(VIEWER_PAGE_INDEX, std::ios::binary);
    const std::string html(std::istreambuf_iterator<char>(in), {});
    // The two handles once each; the .skp refusal in the overlay fallback and the drop handler.
    const std::size_t expected[] = {1, 1, 2};
    std::size_t i = 0;
    // The expected counts are in table order, so a new table entry needs a count as well.
    for (const auto& rep : moxilyn::app::start_page_replacements()) {
        EXPECT_EQ(count(html, std::string(rep.search)), expected[i++]) << rep.search;
    }
    std::string body = html;
    ASSERT_TRUE(moxilyn::app::rewrite_index_body(body));
    EXPECT_EQ(count(body, "captureNativeLogs(window.__MOXILYN_BRIDGE__?.invoke)"), 1u);
}

TEST(AutomationModule, StartsAndEndsWithALineFeedAndImportsTheCore) {
    const std::string_view m = moxilyn::app::automation_module_text();
    // Guards the front and back calls, which need a non-empty text.
    ASSERT_GT(m.size(), 2u);
    EXPECT_EQ(m.front(), '\n');
    EXPECT_EQ(m.back(), '\n');
    EXPECT_NE(m.find("import { installQw3dApi, captureNativeLogs } from \"./qw3d-api.js\";"),
              std::string_view::npos);
    EXPECT_NE(m.find("window.qw3d = installQw3dApi("), std::string_view::npos);
    EXPECT_EQ(m.find("</script>"), std::string_view::npos);  // would end the core module early
}

#ifdef NODE_PATH
// The replacement statements run in Node against stand-ins of the page globals: they parse,
// bind what they should, and route dropped paths by extension.
TEST(StartPageRewrite, TheReplacementStatementsRouteDroppedFilesInNode) {
    const auto table = moxilyn::app::start_page_replacements();
    // The prelude declares its own window object whose functions record their calls in order. The
    // table's texts are pasted in unchanged, the third as the body of drop. A rejected open is
    // reported only in a later promise step, so the result is printed after a 20 ms timer.
    const std::string script = R"JS(
const calls = [];
const window = {
  __MOXILYN__: { event: { listen: 'listen-fn' } },
  __MOXILYN_BRIDGE__: { invoke: 'invoke-fn' },
  reader: { openPath: (p) => { calls.push(['openPath', p]); } },
  qw3d: {
    open: (p) => {
      calls.push(['open', p]);
      return /\.(glb|skp)$/i.test(p) ? Promise.resolve({ path: p })
                                     : Promise.reject(new TypeError('open(path) supports .glb or .skp files'));
    },
    log: (level, message) => { calls.push(['log', level, message]); },
  },
};
function captureNativeLogs(f) { return 'wrapped ' + f; }
)JS" + std::string(table[0].replacement) +
                               "\n" + std::string(table[1].replacement) + R"JS(
function drop(filePath) {
)JS" + std::string(table[2].replacement) +
                               R"JS(
}
for (const p of ['model.ifc', 'MODEL.IFC', 'model.glb', 'house.SKP', 'model.gltf']) drop(p);
setTimeout(() => console.log(JSON.stringify({ nativeListen, nativeInvoke, calls })), 20);
)JS";
    const std::string file = ::testing::TempDir() + "replacements.js";
    {
        // The enclosing block closes the stream, so the whole script is on disk before Node reads
        // it.
        std::ofstream out(file, std::ios::binary);
        out << script;
    }
    // Standard error is merged in, so a syntax error from Node shows up in the failure message.
    std::FILE* p = ::popen((std::string(NODE_PATH) + " " + file + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << got;
    // Both .ifc spellings go to openPath and the rest to open. The .gltf file is rejected there,
    // and its log entry comes last because the rejection is handled after all five drops have run.
    EXPECT_EQ(
        got,
        R"({"nativeListen":"listen-fn","nativeInvoke":"wrapped invoke-fn","calls":[)"
        R"(["openPath","model.ifc"],["openPath","MODEL.IFC"],["open","model.glb"],["open","house.SKP"],)"
        R"(["open","model.gltf"],["log","error","open(path) supports .glb or .skp files"]]})"
        "\n");
}
#endif
