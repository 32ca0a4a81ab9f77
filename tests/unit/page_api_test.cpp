/*
 * Checks the page API scripts from platform::page_api_scripts and the two scripts injected into
 * the main window. Some tests only search the script text, for the bridge prefix, property names,
 * command prefixes and the global's name, and compare each script with its source file after the
 * call-key header placeholder is filled in. Others need a node executable on PATH: they
 * syntax-check each script with `node --check`, and they run all five in the JavaScript harness
 * kHarness, which stands in for a page. The helpers find node, run a shell command and capture its
 * output and exit status, and write files into a ScratchDir. Each node-dependent test skips when
 * node cannot be found.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge.h"
#include "platform/bridge/call_key.h"
#include "platform/bridge/local_origin.h"
#include "scratch_dir.h"
#include "shell/page_scripts.h"

namespace fs = std::filesystem;

namespace {

// Searches PATH the way a shell lookup would, splitting on ':' and returning the first directory
// whose "node" entry is executable according to access(X_OK). When PATH is unset, only "/usr/bin"
// is tried.
std::optional<fs::path> find_node() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    // The `<=` makes the loop visit a trailing empty segment too: "/a:" yields "/a" and then an
    // empty segment starting at index 3. The loop ends once start passes the string's size.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / "node";
        // `end > start` skips empty segments, such as the one from a leading ':' or from "::", so
        // no bare "node" relative to the working directory is ever probed.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A status of -1 means popen failed or the child did not exit normally, so a test that expects 0
// fails either way. output holds standard output and standard error together.
struct Finished {
    int status = -1;
    std::string output;
};

// Runs a shell command, with standard error folded into the output.
Finished run_command(const std::string& command) {
    Finished result;
    // The command goes through the shell, so the caller builds the whole command line itself,
    // including the arguments the harness reads.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int raw = ::pclose(pipe);
    // A child killed by a signal has no exit code, so it is reported as -1 rather than as an exit
    // status that might look like success.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // node reads it. Binary mode writes the bytes as they are.
    std::ofstream(path, std::ios::binary) << text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Expects exactly five scripts. Script 0 is the core: it holds the quoted bridge prefix and
// "invoke". Scripts 1 to 4 are the components, in a fixed order.
TEST(PageApi, FiveScriptsInOrderEachInItsOwnFunction) {
    const std::vector<std::string> scripts = platform::page_api_scripts();
    ASSERT_EQ(scripts.size(), 5u);

    EXPECT_TRUE(
        contains(scripts[0], std::string("\"") + platform::kBridgeScheme + "://localhost/\""));
    EXPECT_TRUE(contains(scripts[0], "invoke"));
    const struct {
        size_t index;
        const char* property;
        const char* commands;
    } components[] = {
        {1, "autostart", "autostart."},
        {2, "notification", "notification."},
        {3, "opener", "opener."},
        {4, "updater", "updater."},
    };
    for (const auto& c : components) {
        SCOPED_TRACE(c.property);
        EXPECT_TRUE(contains(scripts[c.index], std::string("api.") + c.property));
        EXPECT_TRUE(contains(scripts[c.index], c.commands));
        // Each command prefix, such as "notification.", may appear only in its own component's
        // script. So the core never names a component command, and no component reaches into
        // another's.
        for (size_t other = 0; other < scripts.size(); ++other) {
            if (other == c.index) continue;
            EXPECT_FALSE(contains(scripts[other], c.commands)) << other;
        }
    }
    for (const std::string& script : scripts) {
        // Every build-time name was written in.
        EXPECT_FALSE(contains(script, "@")) << script;
        EXPECT_TRUE(contains(script, std::string("\"") + platform::kPageApiGlobal + "\""));
        // Every script must be one immediately invoked arrow function, so its locals stay out of
        // the page's global scope. The harness's globalScope test depends on this.
        EXPECT_TRUE(script.starts_with("(() => {\n")) << script.substr(0, 40);
        EXPECT_TRUE(script.ends_with("})();\n"));
    }
}

// The shipped scripts are the files under scripts/page_api, in run order.
TEST(PageApi, ScriptsAreBuiltFromTheirSourceFiles) {
    // The scripts are compared with the files in the source tree, read at run time through
    // NORVEL_SOURCE_DIR, so a build that is older than its sources fails here.
    const std::vector<std::string> scripts = platform::page_api_scripts();
    const char* files[] = {"core.js", "autostart.js", "notification.js", "opener.js", "updater.js"};
    ASSERT_EQ(scripts.size(), std::size(files));
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(files[i]);
        std::ifstream in(fs::path(NORVEL_SOURCE_DIR) / "scripts" / "page_api" / files[i],
                         std::ios::binary);
        std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(body.empty());
        // The one build name that a body itself holds.
        const std::string header_place = "@NORVEL_CALL_KEY_HEADER@";
        // Every occurrence is replaced, as the build does for this placeholder. Any other
        // placeholder sits only in the wrapper around the body.
        for (size_t at; (at = body.find(header_place)) != std::string::npos;)
            body.replace(at, header_place.size(), platform::kCallKeyHeader);
        // The body must sit exactly between the wrapper line that ends with the prefix literal and
        // the closing `})();` line, with nothing added or removed. A script built with the wrong
        // body, or with the files in a different order, fails this check.
        EXPECT_TRUE(contains(scripts[i], "://localhost/\";\n" + body + "})();\n"));
    }
}

// `--check` parses a file without running it, and it takes one file at a time, so each script gets
// its own numbered file.
TEST(PageApi, ScriptsAreValidJavaScript) {
    const auto node = find_node();
    if (!node) GTEST_SKIP() << "node is not installed";
    ScratchDir dir;
    const std::vector<std::string> scripts = platform::page_api_scripts();
    for (size_t i = 0; i < scripts.size(); ++i) {
        const fs::path file = dir.path / ("script" + std::to_string(i) + ".js");
        write_text(file, scripts[i]);
        const Finished check = run_command(node->string() + " --check " + file.string());
        // The failure message includes node's output, which carries the syntax error and its
        // position.
        EXPECT_EQ(check.status, 0) << "script " << i << ":\n" << check.output;
    }
}

// Loads the scripts into fresh node contexts that stand in for pages: the
// global is `window`, fetch answers like the bridge (JSON bodies, 200 or an
// error text with 400), and Element has just enough for the link listener.
// An assertion or an unhandled rejection makes node exit non-zero.
constexpr const char* kHarness = R"JS(
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

const scripts = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const NAME = process.argv[3];
const PREFIX = process.argv[4] + "://localhost/";
const KEY_HEADER = process.argv[5];
const KEY = process.argv[6];
const plain = (x) => (x === undefined ? undefined : JSON.parse(JSON.stringify(x)));
const isBinary = (x) => Object.prototype.toString.call(x).match(/Uint8Array|ArrayBuffer/);

function page(which = [0, 1, 2, 3, 4], reply = () => ({ status: 200, body: null })) {
  const calls = [];
  const listeners = [];
  const sandbox = {
    URL,
    EventTarget,
    fetch(url, init) {
      const command = decodeURIComponent(url.slice(PREFIX.length));
      const body = isBinary(init.body) ? init.body : init.body === undefined ? undefined : JSON.parse(init.body);
      calls.push({ url, init, command, body });
      let answer;
      try {
        answer = reply(command, body);
      } catch (e) {
        return Promise.reject(new TypeError("Load failed"));
      }
      const text = JSON.stringify(answer.body);
      return Promise.resolve({
        ok: answer.status >= 200 && answer.status < 300,
        status: answer.status,
        json: () => Promise.resolve(JSON.parse(text)),
      });
    },
    addEventListener(type, listener, capture) {
      listeners.push({ type, listener, capture });
    },
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext(`
    globalThis.window = globalThis;
    globalThis.Element = class Element {
      constructor(tagName, props = {}, parentElement = null) {
        Object.assign(this, { tagName, parentElement }, props);
      }
      closest(selector) {
        for (let e = this; e; e = e.parentElement) if (e.tagName === selector) return e;
        return null;
      }
    };`, ctx);
  const globals = () => vm.runInContext("Object.getOwnPropertyNames(globalThis)", ctx);
  const before = globals();
  for (const i of which) vm.runInContext(scripts[i], ctx);
  const added = plain(globals().filter((n) => !before.includes(n)).sort());
  return { ctx, calls, listeners, added, api: sandbox[NAME], run: (code) => vm.runInContext(code, ctx) };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

async function rejection(promise) {
  try {
    await promise;
  } catch (e) {
    return { error: e };
  }
  assert.fail("expected a rejection");
}

const tests = {
  async globalScope() {
    const p = page();
    assert.deepStrictEqual(p.added, ["Notification", NAME].sort());
    assert.deepStrictEqual(Object.keys(p.api), ["core", "autostart", "notification", "opener", "updater"]);
    assert.strictEqual(typeof p.api.core.invoke, "function");
  },

  async coreRunsOncePerDocument() {
    const p = page([0]);
    const first = p.api;
    vm.runInContext(scripts[0], p.ctx);
    assert.strictEqual(p.run(`window[${JSON.stringify(NAME)}]`), first);
  },

  async componentsNeedTheGlobal() {
    const p = page([1, 2, 3, 4]);
    assert.deepStrictEqual(p.added, []);
    assert.strictEqual(p.listeners.length, 0);
    assert.strictEqual(p.run("typeof Notification"), "undefined");
  },

  async invokeSendsJsonAsText() {
    const p = page([0], (command, body) => ({ status: 200, body: { command, body } }));
    const value = await p.api.core.invoke("backup_save", { files: [{ name: "a.xlsx", data: "QQ==" }] });
    assert.deepStrictEqual(plain(value), { command: "backup_save", body: { files: [{ name: "a.xlsx", data: "QQ==" }] } });
    const call = p.calls[0];
    assert.strictEqual(call.url, PREFIX + "backup_save");
    assert.strictEqual(call.init.method, "POST");
    assert.strictEqual(typeof call.init.body, "string");
    assert.deepStrictEqual(plain(call.init.headers), { "Content-Type": "text/plain", [KEY_HEADER]: KEY });
    // No option passes a prototype, where a page script could watch it.
    assert.strictEqual(Object.getPrototypeOf(call.init), null);
    assert.strictEqual(Object.getPrototypeOf(call.init.headers), null);

    await p.api.core.invoke("window_close");
    assert.strictEqual(p.calls[1].init.body, "{}");

    await p.api.core.invoke("opener.open_url", { url: "x" });
    assert.strictEqual(p.calls[2].url, PREFIX + "opener.open_url");
  },

  async invokeSendsBinaryRaw() {
    const p = page([0]);
    for (const code of ["new Uint8Array([1, 2, 255])", "new Uint8Array([7]).buffer"]) {
      const bytes = p.run(code);
      await p.api.core.invoke("upload", bytes);
      const call = p.calls[p.calls.length - 1];
      assert.strictEqual(call.init.body, bytes, code);
      assert.deepStrictEqual(plain(call.init.headers),
                             { "Content-Type": "application/octet-stream", [KEY_HEADER]: KEY }, code);
    }
  },

  async invokeRejectsWithTheErrorText() {
    const p = page([0], () => ({ status: 400, body: "Pencere bulunamadı." }));
    const { error } = await rejection(p.api.core.invoke("window_minimize"));
    assert.strictEqual(error, "Pencere bulunamadı.");
  },

  async componentCommands() {
    const cases = [
      ["autostart.enable()", "autostart.enable", {}],
      ["autostart.disable()", "autostart.disable", {}],
      ["autostart.isEnabled()", "autostart.is_enabled", {}],
      ["notification.isPermissionGranted()", "notification.is_permission_granted", {}],
      ["notification.requestPermission()", "notification.request_permission", {}],
      ["notification.sendNotification({ title: 'T', body: 'B' })", "notification.notify",
        { options: { title: "T", body: "B" } }],
      ["notification.sendNotification('T')", "notification.notify", { options: { title: "T" } }],
      ["opener.openUrl('https://example.com/')", "opener.open_url", { url: "https://example.com/" }],
      ["opener.openPath('/tmp')", "opener.open_path", { path: "/tmp" }],
      ["updater.check()", "updater.check", {}],
      ["updater.downloadAndInstall()", "updater.download_and_install", {}],
    ];
    for (const [call, command, body] of cases) {
      const p = page();
      await p.run(`window[${JSON.stringify(NAME)}].${call}`);
      assert.strictEqual(p.calls.length, 1, call);
      assert.strictEqual(p.calls[0].command, command, call);
      assert.deepStrictEqual(plain(p.calls[0].body), body, call);
    }
  },

  async webNotifications() {
    const p = page();
    assert.strictEqual(p.run("Notification.permission"), "granted");
    const n = p.run("new Notification('Başlık', { body: 'Metin', tag: 't' })");
    assert.strictEqual(n.title, "Başlık");
    assert.strictEqual(n.body, "Metin");
    n.close();
    assert.strictEqual(p.calls[0].command, "notification.notify");
    assert.deepStrictEqual(plain(p.calls[0].body), { options: { body: "Metin", tag: "t", title: "Başlık" } });

    // The component's refusal or a failed request shows nothing and throws nothing.
    for (const reply of [() => ({ status: 400, body: "not allowed" }), () => { throw new Error(); }]) {
      const q = page(undefined, reply);
      q.run("new Notification('x')");
      await tick();
      assert.strictEqual(q.calls.length, 1);
    }
  },

  async webNotificationPermission() {
    const cases = [
      [() => ({ status: 200, body: "granted" }), "granted"],
      [() => ({ status: 200, body: "denied" }), "denied"],
      [() => ({ status: 200, body: "default" }), "denied"],
      [() => ({ status: 400, body: "not allowed" }), "denied"],
      [() => { throw new Error(); }, "denied"],
    ];
    for (const [reply, expected] of cases) {
      const p = page(undefined, reply);
      assert.strictEqual(await p.run("Notification.requestPermission()"), expected);
      assert.strictEqual(p.calls[0].command, "notification.request_permission");
      let seen;
      p.ctx.seen = (state) => { seen = state; };
      await p.run("Notification.requestPermission(seen)");
      assert.strictEqual(seen, expected);
    }
  },

  async linkClicks() {
    const blank = { target: "_blank" };
    const none = { target: "" };
    // [link properties, event properties, whether the script takes the click]
    const cases = [
      [{ ...blank, href: "https://example.com/a" }, {}, true],
      [{ ...blank, href: "http://example.com/" }, {}, true],
      [{ ...blank, href: "mailto:a@example.com" }, {}, true],
      [{ ...blank, href: "tel:+905551112233" }, {}, true],
      [{ target: "_BLANK", href: "https://example.com/" }, {}, true],
      [{ ...none, href: "https://example.com/" }, { ctrlKey: true }, true],
      [{ ...none, href: "https://example.com/" }, { shiftKey: true }, true],
      [{ ...blank, href: "https://example.com/" }, { inner: true }, true],
      [{ ...none, href: "https://example.com/" }, {}, false],
      [{ target: "_self", href: "https://example.com/" }, {}, false],
      [{ target: "pane", href: "https://example.com/" }, {}, false],
      [{ ...blank, href: "https://example.com/" }, { altKey: true }, false],
      [{ ...blank, href: "https://example.com/" }, { metaKey: true }, false],
      [{ ...blank, href: "https://example.com/" }, { button: 1 }, false],
      [{ ...blank, href: "https://example.com/" }, { button: 2 }, false],
      [{ ...blank, href: "https://example.com/" }, { defaultPrevented: true }, false],
      [{ ...blank, href: "" }, {}, false],
      [{ ...blank, href: "javascript:alert(1)" }, {}, false],
      [{ ...blank, href: "ftp://example.com/" }, {}, false],
      [{ ...blank, href: "file:///etc/passwd" }, {}, false],
      [{ ...blank, href: "blob:https://example.com/1" }, {}, false],
      [{ ...blank, href: "data:text/html,x" }, {}, false],
      [{ tagName: "div", ...blank, href: "https://example.com/" }, {}, false],
      [{ ...blank, href: "https://example.com/" }, { notElement: true }, false],
    ];
    for (const [link, event, taken] of cases) {
      const label = JSON.stringify([link, event]);
      const p = page(undefined, () => ({ status: 400, body: "not allowed" }));
      assert.strictEqual(p.listeners.length, 1);
      const { type, listener, capture } = p.listeners[0];
      assert.strictEqual(type, "click");
      assert.strictEqual(capture, true);

      const anchor = new p.ctx.Element(link.tagName ?? "a", { target: link.target, href: link.href });
      let target = event.inner ? new p.ctx.Element("span", {}, anchor) : anchor;
      if (event.notElement) target = { parentElement: anchor };
      const e = {
        type: "click", button: 0, altKey: false, metaKey: false, ctrlKey: false, shiftKey: false,
        defaultPrevented: false, ...event, target,
        preventDefault() { this.defaultPrevented = true; },
      };
      const wasPrevented = e.defaultPrevented;
      listener(e);
      await tick();
      assert.strictEqual(e.defaultPrevented, taken || wasPrevented, label);
      if (taken) {
        assert.strictEqual(p.calls.length, 1, label);
        assert.strictEqual(p.calls[0].command, "opener.open_url", label);
        assert.deepStrictEqual(plain(p.calls[0].body), { url: link.href }, label);
      } else {
        assert.strictEqual(p.calls.length, 0, label);
      }
    }
  },
};

(async () => {
  for (const [name, test] of Object.entries(tests)) {
    try {
      await test();
    } catch (e) {
      console.log("FAILED " + name + ": " + (e && e.stack ? e.stack : e));
      process.exitCode = 1;
    }
  }
  await tick();
  if (!process.exitCode) console.log("ok");
})();
)JS";

// Runs the harness against the scripts as a page would get them. The arguments match the order the
// harness reads them: the JSON file of scripts, the global's name, the bridge scheme, the header
// name and the key, in argv[2] to argv[6].
TEST(PageApi, BehavesInAPage) {
    const auto node = find_node();
    if (!node) GTEST_SKIP() << "node is not installed";
    ScratchDir dir;
    // A fixed 32-character hexadecimal key, so the harness can compare the header value that
    // invoke sends with the value written into the scripts.
    const std::string key = "00112233445566778899aabbccddeeff";
    std::vector<std::string> scripts = platform::page_api_scripts();
    // The key is filled in before the scripts are written, as the bridge would do before injecting
    // them. Without this step the header assertions in invokeSendsJsonAsText and
    // invokeSendsBinaryRaw would fail.
    for (std::string& script : scripts) script = platform::with_call_key(script, key);
    // Serialising the array as JSON lets the harness load all five scripts with one JSON.parse,
    // whatever quotes or newlines they contain.
    write_text(dir.path / "scripts.json", nlohmann::json(scripts).dump());
    write_text(dir.path / "harness.js", kHarness);
    const Finished result =
        run_command(node->string() + " " + (dir.path / "harness.js").string() + " " +
                    (dir.path / "scripts.json").string() + " " + platform::kPageApiGlobal + " " +
                    platform::kBridgeScheme + " " + platform::kCallKeyHeader + " " + key);
    // The harness sets a non-zero exit code when any test fails or an assertion escapes, and it
    // prints each failure's stack, so the captured output explains the failure.
    EXPECT_EQ(result.status, 0) << result.output;
    // Standard error is folded into the output, so any warning, unhandled rejection report or
    // stray console output from the scripts makes this exact comparison fail, even when the exit
    // status is 0.
    EXPECT_EQ(result.output, "ok\n");
}

}  // namespace

// The two scripts injected into the main window's pages are written in at
// build time: every placeholder must have been filled, and they must parse.
TEST(InjectedPageScripts, BuildValuesAreWrittenInAndTheScriptsParse) {
    // The banner and the title bar scripts are checked the same way: no '@' may remain, and each
    // must hold the web application's host as a quoted string.
    const std::string banner = offline_banner_script();
    const std::string bar = title_bar_script();
    // Iterating over pointers avoids copying either script.
    for (const std::string* script : {&banner, &bar}) {
        EXPECT_FALSE(contains(*script, "@")) << *script;
        EXPECT_TRUE(contains(*script, std::string("\"") + NORVEL_APP_HOST + "\""));
    }
    // The local app origin, as the program serves it.
    EXPECT_TRUE(contains(bar, std::string("\"") + platform::kLocalScheme + ":\""));
    // The title bar script must contain the local origin's host and the page API global, accessed
    // as `window.<name>`. The scheme is checked above with a trailing colon, as in `"x:"`.
    EXPECT_TRUE(contains(bar, std::string("\"") + platform::kLocalHost + "\""));
    EXPECT_TRUE(contains(bar, std::string("window.") + platform::kPageApiGlobal));
    EXPECT_TRUE(
        contains(banner, "İnternet bağlantısı yok. Bağlantı gelince sayfa çalışmaya devam eder."));
    // Pins the exact length of kBrowserArguments, so any edit to that string must also update this
    // count.
    EXPECT_EQ(std::string_view(kBrowserArguments).size(), 111u);

    // The node check comes after the text checks, so those still run and report without node. A
    // skip here does not hide failures already recorded.
    auto node = find_node();
    if (!node) GTEST_SKIP() << "node is not installed";
    ScratchDir dir;
    // Each script is written under its own file name, so a failure message names the script that
    // did not parse.
    for (auto [name, script] : {std::pair{"banner.js", &banner}, std::pair{"bar.js", &bar}}) {
        write_text(dir.path / name, *script);
        auto checked = run_command(node->string() + " --check " + (dir.path / name).string());
        EXPECT_EQ(checked.status, 0) << name << ": " << checked.output;
    }
}
