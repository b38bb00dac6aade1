// tindravel-bench-http: the CPU time the whole client process spends on one
// GET /stats, three ways: through the app's HTTP client (the body handler on the
// client's thread posts a small value to the main thread, as the model does);
// through a bare QNetworkAccessManager on the main thread that throws the body
// away (as the budget's floor program does); and through a bare libcurl easy
// handle on the main thread, kept from one GET to the next so that it keeps its
// connection, that throws the body away too. The relay simulator answers from a
// process of its own, so the process's CPU time is the client's alone.
//
// Requests go one at a time, the next once the previous has ended: back to back,
// and with a pause between them like the poll's, after which threads wake from
// idle as they do in use. The two ways take turns round by round; the table on
// stdout shows each one's median over the rounds with the range, and how many
// times the process's threads gave up the CPU per GET. Each round's figures and
// the time of each thread go to stderr. Exits with 1 when a target is missed.
//
// Options: --requests=N (per round, default 500), --rounds=N (default 5),
// --gap-ms=N (the pause, default 20), --only=floor|curl|client, --base-url=URL
// (another local server to ask instead of the simulator; 127.0.0.1 only).

#include "target_table.h"

#include "api/http_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono;
using namespace Qt::StringLiterals;

namespace {

// Goals, not gates: the client's CPU time per GET ÷ the bare manager's, and ÷ the bare curl handle's.
constexpr double kGoalRatioToFloor = 0.35;
constexpr double kGoalRatioToCurl = 1.5;

// Requests before each measured run, so that its connection is already open.
constexpr int kWarmUp = 5;
// A run in which no request ends for this long has lost an answer.
constexpr seconds kStall(10);

// Sends one GET and calls `done` on the main thread once it has ended.
using Getter = std::function<void(std::function<void()> done)>;

// One way of sending a GET, measured in turn with the others.
struct Way
{
    std::string key;   // as --only names it
    std::string label; // as the table names it
    Getter get;
};

struct Options
{
    int requests = 500;
    int rounds = 5;
    int gapMs = 20;
    std::string only;
    QString baseUrl;
};

// Nanoseconds of CPU time of the whole process, every thread that ever ran in it included.
qint64 processCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Times a thread of the process gave up the CPU, waiting or preempted.
qint64 contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Nanoseconds on the CPU of each live thread, by thread id, with its name.
struct ThreadTime
{
    std::string name;
    qint64 ns = 0;
};
std::map<int, ThreadTime> threadTimes()
{
    std::map<int, ThreadTime> times;
    const QStringList tids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        QFile comm(u"/proc/self/task/"_s + tid + u"/comm"_s);
        QFile schedstat(u"/proc/self/task/"_s + tid + u"/schedstat"_s);
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        times[tid.toInt()] = {comm.readAll().trimmed().toStdString(),
                              schedstat.readAll().split(' ').value(0).toLongLong()};
    }
    return times;
}

// What one measured run of requests cost, per request.
struct Sample
{
    double cpuUs = 0;
    double switches = 0;
    // By thread name; threads that ended within the run are missing.
    std::map<std::string, double> threadUs;
};

Getter floorGetter(QNetworkAccessManager *network, const QUrl &url)
{
    return [network, url](std::function<void()> done) {
        QNetworkReply *reply = network->get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
            reply->readAll();
            reply->deleteLater();
            done();
        });
    };
}

// A bare easy handle, blocking the main thread for each GET.
class BareCurl
{
public:
    explicit BareCurl(const QUrl &url) : m_url(url.toEncoded()), m_easy(curl_easy_init())
    {
        curl_easy_setopt(m_easy, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION,
                         +[](char *, size_t size, size_t count, void *) { return size * count; });
    }
    ~BareCurl() { curl_easy_cleanup(m_easy); }
    BareCurl(const BareCurl &) = delete;
    BareCurl &operator=(const BareCurl &) = delete;

    Getter getter()
    {
        return [this](std::function<void()> done) {
            if (curl_easy_perform(m_easy) == CURLE_OK)
                done();
        };
    }

private:
    QByteArray m_url;
    CURL *m_easy;
};

Getter clientGetter(const QUrl &url)
{
    return [url](std::function<void()> done) {
        HttpClient::shared().get(url, [done = std::move(done)](const QByteArray &body) {
            // Client thread: what the model decodes here is left out; what it posts stays.
            const qsizetype size = body.size();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [done, size] {
                    static qsizetype received = 0;
                    received += size;
                    done();
                },
                Qt::QueuedConnection);
        });
    };
}

// Sends `count` GETs one after another, each `gap` after the previous ended.
// Returns false when an answer did not come.
bool runRequests(const Getter &get, int count, milliseconds gap)
{
    QEventLoop loop;
    int ended = 0;
    int endedAtLastLook = -1;
    bool stalled = false;
    std::function<void()> next;
    next = [&] {
        get([&] {
            if (++ended == count)
                loop.quit();
            else
                QTimer::singleShot(gap, Qt::PreciseTimer, &loop, next);
        });
    };
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (ended == endedAtLastLook) {
            stalled = true;
            loop.quit();
        }
        endedAtLastLook = ended;
    });
    watchdog.start(kStall);
    next();
    loop.exec();
    return !stalled;
}

std::optional<Sample> measure(const Getter &get, int count, milliseconds gap)
{
    if (!runRequests(get, kWarmUp, gap))
        return std::nullopt;
    const auto threadsBefore = threadTimes();
    const qint64 cpuBefore = processCpuNs();
    const qint64 switchesBefore = contextSwitches();
    if (!runRequests(get, count, gap))
        return std::nullopt;
    const qint64 cpu = processCpuNs() - cpuBefore;
    const qint64 switches = contextSwitches() - switchesBefore;
    Sample sample{cpu / 1e3 / count, double(switches) / count, {}};
    for (const auto &[tid, after] : threadTimes()) {
        const auto before = threadsBefore.find(tid);
        const qint64 start = before != threadsBefore.end() ? before->second.ns : 0;
        sample.threadUs[after.name] += (after.ns - start) / 1e3 / count;
    }
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "123.4 µs (118.0–130.2)": the median, and the range over the rounds.
std::string spread(const std::vector<double> &values, const char *pattern, const char *unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return format(pattern, median(values)) + unit + " (" + format(pattern, *low) + "–" +
           format(pattern, *high) + ")";
}

bool isLocal(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"http" && url.host() == u"127.0.0.1";
}

// The relay simulator in a process of its own, writing what it serves to a file
// so that nothing in this process reads it.
class Simulator
{
public:
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // The base URL it answers on, or an empty one when it did not start.
    QUrl start()
    {
        const QString log = m_dir.filePath(QStringLiteral("relay-sim.log"));
        m_process.setStandardOutputFile(log);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // Ends with this process, however that ends.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(TINDRAVEL_RELAY_SIM_BINARY), {QStringLiteral("0")});
        if (!m_process.waitForStarted(5000))
            return {};
        for (int look = 0; look < 500 && m_process.state() == QProcess::Running; ++look) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray first = file.readLine().trimmed();
                if (first.startsWith("listening "))
                    return QUrl(u"http://"_s + QString::fromLatin1(first.mid(10)));
            }
            QThread::msleep(20);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

std::optional<Options> parse(const QStringList &arguments)
{
    Options options;
    for (const QString &argument : arguments.mid(1)) {
        const QString name = argument.section(u'=', 0, 0);
        const QString value = argument.section(u'=', 1);
        bool valid = true;
        if (name == u"--requests")
            options.requests = value.toInt(&valid);
        else if (name == u"--rounds")
            options.rounds = value.toInt(&valid);
        else if (name == u"--gap-ms")
            options.gapMs = value.toInt(&valid);
        else if (name == u"--only" && (value == u"floor" || value == u"curl" || value == u"client"))
            options.only = value.toStdString();
        else if (name == u"--base-url")
            options.baseUrl = value;
        else
            valid = false;
        if (!valid || options.requests < 1 || options.rounds < 1 || options.gapMs < 1) {
            std::cerr << "tindravel-bench-http: bad argument " << argument.toStdString() << '\n';
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(QCoreApplication::arguments());
    if (!options)
        return 2;

    Simulator simulator;
    const QUrl base = options->baseUrl.isEmpty() ? simulator.start() : QUrl(options->baseUrl);
    if (!isLocal(base)) {
        std::cerr << "tindravel-bench-http: the server must be at http://127.0.0.1, not '"
                  << base.toString().toStdString() << "'\n";
        return 2;
    }
    const QUrl url = base.resolved(QUrl(QStringLiteral("/stats")));

    QNetworkAccessManager network;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    BareCurl bareCurl(url);
    std::vector<Way> ways{{"floor", "bare manager on the main thread", floorGetter(&network, url)},
                          {"curl", "bare libcurl handle on the main thread", bareCurl.getter()},
                          {"client", "HttpClient", clientGetter(url)}};
    if (!options->only.empty())
        std::erase_if(ways, [&](const Way &way) { return way.key != options->only; });
    const std::vector<milliseconds> gaps{milliseconds(0), milliseconds(options->gapMs)};

    // Samples by gap, then by way.
    std::map<milliseconds, std::map<std::string, std::vector<Sample>>> samples;
    for (int round = 0; round < options->rounds; ++round) {
        for (milliseconds gap : gaps) {
            // Each round starts with the next way, so that none always runs warmer.
            std::vector<Way> order = ways;
            std::rotate(order.begin(), order.begin() + round % order.size(), order.end());
            for (const Way &way : order) {
                const std::optional<Sample> sample = measure(way.get, options->requests, gap);
                if (!sample) {
                    std::cerr << "tindravel-bench-http: " << way.label
                              << ": a GET got no answer from " << url.toString().toStdString()
                              << '\n';
                    return 1;
                }
                std::cerr << "round " << round + 1 << ", gap " << gap.count() << " ms, "
                          << way.label << ": " << format("%.1f", sample->cpuUs) << " µs CPU, "
                          << format("%.2f", sample->switches) << " context switches per GET;";
                for (const auto &[name, us] : sample->threadUs)
                    std::cerr << ' ' << name << ' ' << format("%.1f", us);
                std::cerr << '\n';
                samples[gap][way.key].push_back(*sample);
            }
        }
    }

    TargetTable table;
    for (milliseconds gap : gaps) {
        const std::string size = grouped(options->requests) + " GETs, " +
                                 (gap.count() == 0 ? std::string("back to back")
                                                   : std::to_string(gap.count()) + " ms apart");
        std::map<std::string, double> medians;
        for (const Way &way : ways) {
            std::vector<double> cpu;
            std::vector<double> switches;
            for (const Sample &sample : samples[gap][way.key]) {
                cpu.push_back(sample.cpuUs);
                switches.push_back(sample.switches);
            }
            medians[way.key] = median(cpu);
            table.add("CPU per GET, " + way.label, size, spread(cpu, "%.1f", " µs"));
            table.add("context switches per GET, " + way.label, size, spread(switches, "%.2f", ""));
        }
        const auto ratioTo = [&](const std::string &key, const char *name, double goal) {
            if (!medians.contains(key) || !medians.contains("client"))
                return;
            const double ratio = medians["client"] / medians[key];
            table.add(std::string("CPU per GET, HttpClient ÷ ") + name, size,
                      format("%.2f×", ratio), format("≤ %.2f×", goal),
                      ratio <= goal ? TargetTable::Verdict::Met : TargetTable::Verdict::GoalMissed);
        };
        ratioTo("floor", "bare manager", kGoalRatioToFloor);
        ratioTo("curl", "bare libcurl handle", kGoalRatioToCurl);
    }
    table.print(std::cout);
    return table.allMet() ? 0 : 1;
}
