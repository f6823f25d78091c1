/*
 * Runs the web server from option checks to shutdown. Serve blocks the stop signals, fills a
 * ServerState with art if it can, sets up a price feed from a file or a downloader, and opens the
 * listening server before the feed is started. The feed and the server share that state, so it is
 * declared before both and destroyed after them. The calling thread then only waits for a signal
 * and stops the server.
 */
#include "cli/serve.h"

#include "art/art_files.h"
#include "core/commands.h"
#include "core/program_settings.h"
#include "net/download.h"
#include "tools/func_tools.h"
#include "tools/platform.h"
#include "tools/settings_file.h"
#include "web/price_feed.h"
#include "web/web_server.h"

#include <csignal>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>

namespace bv::cli {

namespace {

// Every thread started from here on leaves the stop signals to sigwait.
sigset_t BlockStopSignals() {
    // A new thread inherits the signal mask of the one that creates it, so this has to run before
    // any other thread is started. sigwait also needs the signals blocked; otherwise their default
    // action would end the process without the orderly stop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// A server with many connections needs a descriptor for each.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // Raises the soft limit to the hard one, for example from 1024 to 4096, which needs no
    // privilege. A failure is ignored and the server runs with the limit it has.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The art of --art, or nothing (the lines of a failed load on err).
std::shared_ptr<const web::ArtSnapshot> LoadArt(const std::string& dir, std::ostream& err) {
    // The session and its log exist only for this load. On success the art is moved out into the
    // snapshot; on failure the collected log lines become one line on err.
    MemoryLog log;
    Session session(log);
    web::QuietHost host;
    LoadArtFolder(session, host, dir);
    if (!session.GraphicsLoaded) {
        err << "bvprice serve: grafické soubory ze složky " << dir << " nelze načíst:";
        for (const std::string& line : log.lines) {
            err << ' ' << line;
        }
        err << std::endl;
        return nullptr;
    }
    auto art = std::make_shared<web::ArtSnapshot>();
    art->art = std::move(session.art);
    art->since = std::chrono::system_clock::now();
    return art;
}

} // namespace

int Serve(const Options& options, const std::string& decimalSeparator, std::ostream& err) {
    // Conflicting options are refused before the signal mask, the descriptor limit or any file is
    // touched.
    if (options.prices && options.download) {
        throw UsageError{"volby --prices a --download nelze použít spolu"};
    }
    if (options.refresh && !options.download) {
        throw UsageError{"volba --refresh platí jen s --download"};
    }
    const sigset_t stopSignals = BlockStopSignals();
    RaiseDescriptorLimit();
    const std::string collation = EnvironmentCollationLocale();

    web::ServerState state;
    if (options.art) {
        // Art that fails to load does not stop the server: the reason is already on err, and
        // nothing is published.
        if (auto art = LoadArt(*options.art, err)) {
            state.PublishArt(std::move(art));
        }
    }

    web::FeedOptions feed;
    feed.decimalSeparator = decimalSeparator;
    feed.collationLocale = collation;
    // The download runs as the program's download command does, with the
    // settings and the deployment file of the program's folder.
    std::unique_ptr<PriceListDownloader> downloader;
    // The loader below captures settings, places and downloader by reference. They are declared
    // before prices so that they are destroyed after it; moving them into the branch would leave
    // the loader with dangling references.
    ProgramSettings settings;
    std::vector<std::string> places;
    if (options.prices) {
        feed.file = *options.prices;
    } else if (options.download) {
        const std::string folder = ProgramFolder();
        const SettingsLocation where = SettingsFileLocation(folder, kSettingsFileName);
        settings = ProgramSettings::Read(SettingsFile(where.writeTo, where.readFrom));
        places = DeploymentFilePlaces(folder, kDeploymentFileName);
        downloader = std::make_unique<PriceListDownloader>();
        feed.refreshEvery = std::chrono::minutes(options.refresh.value_or(10));
        feed.loader = [&](Session& session, CommandHost& host, std::string& source) {
            // DownloadPriceList works out its target with the same call and the same settings, so
            // source names the file it stores and opens.
            source = DownloadTarget(settings.PricesPath, settings.RewritePrices);
            const DownloadSource from{*downloader, places};
            return DownloadPriceList(session, host, settings, from);
        };
    }
    web::PriceFeed prices(state, feed);

    web::ServerOptions server;
    server.listen = options.listen.value_or("127.0.0.1:8080");
    server.decimalSeparator = decimalSeparator;
    server.collationLocale = collation;
    if (options.maxDesign) {
        // The casts here and below lose nothing, because ParseOptions has limited the values: at
        // most 2^30, 65535 and 3600. An option not given leaves the default of ServerOptions.
        server.maxDesign = static_cast<std::size_t>(*options.maxDesign);
    }
    if (options.perIpLimit) {
        server.perIpLimit = static_cast<unsigned>(*options.perIpLimit);
    }
    if (options.connectionTimeout) {
        server.timeoutSeconds = static_cast<unsigned>(*options.connectionTimeout);
    }
    std::unique_ptr<web::WebServer> web;
    try {
        web = std::make_unique<web::WebServer>(state, server);
    } catch (const web::ServerError& e) {
        err << "bvprice serve: " << e.what() << std::endl;
        return 2;
    }
    err << "bvprice serve: naslouchá na " << web->Url() << std::endl;
    // Started only once the server exists, so a failure to listen returns 2 without starting the
    // feed.
    prices.Start();

    int signal = 0;
    // A nonzero result is an error, not a signal, so the wait is repeated. A signal that came
    // during start-up is still pending, because it was blocked, and ends the wait at once.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    err << "bvprice serve: končím, dokončuji rozpracované požadavky" << std::endl;
    // Running out of the 10 seconds only adds a message; the exit code stays 0.
    const bool finished = web->Stop(std::chrono::seconds(10));
    if (!finished) {
        err << "bvprice serve: některé požadavky nebyly do 10 s dokončeny" << std::endl;
    }
    return 0;
}

} // namespace bv::cli
