/*
 * Checks a release feed, downloads a signed package and starts its installer. create decodes and
 * parses the configured minisign key once; download and install each verify the package against
 * that key and the running release's time. install writes the package to a private file in the
 * temporary folder, starts it with a mode flag followed by the program's own arguments, and ends
 * the process once it is running.
 */
#include "platform/updater/feed_updater.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/linux/installer_start.h"
#include "platform/text/base64.h"
#include "platform/updater/update_feed.h"

namespace platform {

namespace {

std::string_view as_text(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string mode_flag(const std::string& install_mode) {
    if (install_mode == "quiet") return "--quiet";
    if (install_mode == "basicUi") return "--basic-ui";
    // Any other mode, including an empty one, gives the passive flag.
    return "--passive";
}

}  // namespace

HttpLimits feed_limits() {
    HttpLimits limits;
    limits.total_timeout_secs = 60;
    limits.max_body_bytes = kMaxFeedBytes;
    return limits;
}

HttpLimits package_limits() {
    HttpLimits limits;
    limits.max_body_bytes = kMaxPackageBytes;
    return limits;
}

FeedUpdater::FeedUpdater(UpdaterConfig config, Version running, uint64_t released_at,
                         UpdaterHooks hooks, MinisignPublicKey key)
    : config_(std::move(config)),
      running_(std::move(running)),
      released_at_(released_at),
      hooks_(std::move(hooks)),
      key_(key) {}

Result<std::unique_ptr<FeedUpdater>> FeedUpdater::create(UpdaterConfig config, Version running,
                                                         uint64_t released_at, UpdaterHooks hooks) {
    // The configured key is Base64 of a whole minisign public key file, whose text
    // parse_minisign_public_key then reads.
    const auto key_file = decode_base64(config.pubkey);
    if (!key_file) return Error{"invalid public key: not Base64"};
    auto key = parse_minisign_public_key(*key_file);
    if (!key) return key.error();
    return std::unique_ptr<FeedUpdater>(new FeedUpdater(
        std::move(config), std::move(running), released_at, std::move(hooks), key.value()));
}

Result<std::optional<Update>> FeedUpdater::check() {
    Error last{"no update feed is configured"};
    // Endpoints are tried in order; a transport error or a non-2xx status moves on to the next and
    // is kept as the error to return if none answers. With no endpoints, the initial error is
    // returned.
    for (const std::string& endpoint : config_.endpoints) {
        auto answer = http_get(endpoint, "application/json", feed_limits());
        if (!answer) {
            last = answer.error();
            continue;
        }
        // 204 means no update, and later endpoints are not asked.
        if (answer->status == 204) return std::optional<Update>{};
        if (answer->status < 200 || answer->status > 299) {
            last = Error{"the update feed answered with status " + std::to_string(answer->status)};
            continue;
        }
        // The first 2xx answer decides: its feed is read and returned, even when reading fails,
        // without trying further endpoints.
        return read_update_feed(as_text(answer->body), running_, kUpdatePlatformKey);
    }
    return last;
}

Result<std::vector<uint8_t>> FeedUpdater::download(const Update& update) {
    auto answer = http_get(update.download_url, "application/octet-stream", package_limits());
    if (!answer) return answer.error();
    if (answer->status < 200 || answer->status > 299) {
        return Error{"the package download answered with status " + std::to_string(answer->status)};
    }
    // Verified here, so download returns only bytes that passed the signature and time check.
    if (auto verified = verify_minisign(answer->body, update.signature, key_, released_at_);
        !verified) {
        return verified.error();
    }
    return std::move(answer->body);
}

std::vector<std::string> FeedUpdater::installer_args() const {
    std::vector<std::string> args{mode_flag(config_.install_mode)};
    const std::vector<std::string> own = hooks_.args();
    // Drops own[0], the program itself; with args {"/usr/bin/app", "--tray"} and the quiet mode,
    // the result is {"--quiet", "--tray"}.
    if (!own.empty()) args.insert(args.end(), own.begin() + 1, own.end());
    return args;
}

void FeedUpdater::remove_finished_installers() {
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    if (!ec) linux_impl::remove_finished_installers(folder);
}

Status FeedUpdater::install(const Update& update, const std::vector<uint8_t>& package) {
    // Checked again because install takes the bytes as given and cannot tell whether they came
    // from download.
    if (auto verified = verify_minisign(package, update.signature, key_, released_at_); !verified) {
        return verified.error();
    }
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return os_error(ec);
    auto file = linux_impl::write_private_executable(folder, package);
    if (!file) return file.error();
    if (auto started = linux_impl::start_program(*file, installer_args(), hooks_.clean_up);
        !started) {
        // The file is removed because no installer will use it; a failure to remove it is absorbed
        // by ec.
        std::filesystem::remove(*file, ec);
        if (hooks_.undo_clean_up) hooks_.undo_clean_up();
        return started.error();
    }
    // Reached only once the installer has started.
    hooks_.end_process();
    return {};
}

}  // namespace platform
