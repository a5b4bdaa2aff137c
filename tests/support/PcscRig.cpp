/*
 * Runs a pcscd daemon with virtual card readers for a test and tears it down again. start()
 * settles how the daemon is isolated, then calls launch() up to three times; launch() picks ports,
 * writes the reader configuration, forks pcscd and polls until the expected readers are listed.
 * insert() and remove() move a virtual card and wait until PC/SC reports the change. The mode,
 * socket folder and one-rig flag live in ProcessState, while lock files in /tmp keep the rigs of
 * different processes apart.
 */
#include "support/PcscRig.hpp"

#include <winscard.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* systemSocket = "/run/pcscd/pcscd.comm";
constexpr const char* driverFolder = "/usr/lib/pcsc/drivers";
constexpr const char* vpcdFolder = "/usr/lib/pcsc/drivers/serial";
constexpr const char* vpcdDriver = "libifdvpcd.so";

// Exit codes of the child when it cannot set up its mount namespace.
constexpr int namespaceFailure = 90;
// Fails just the current attempt; only namespaceFailure makes launch() change the mode.
constexpr int execFailure = 127;

// The first start() leaves undecided. The private mode gives the daemon its own mount namespace
// and a socket in runFolder; the shared one uses systemSocket, guarded by a lock file. launch()
// can still move from private to shared when the namespace cannot be set up.
enum class rig_mode_t { undecided, private_namespace, shared_socket };

// pcsc-lite reads PCSCLITE_CSOCK_NAME once per process: the mode and the socket folder are
// decided once and kept for every rig of the process.
struct ProcessState {
    std::mutex mutex;
    rig_mode_t mode = rig_mode_t::undecided;
    fs::path runFolder;
    bool rigAlive = false;
};

ProcessState& processState()
{
    // Never deleted, because the exit handler that start() registers still reads runFolder.
    static ProcessState* state = new ProcessState();
    return *state;
}

fs::path temporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    fs::path root = tmp && *tmp ? tmp : "/tmp";
    // The socket path must fit a sockaddr_un.
    if (root.string().size() > 60) {
        // A root of 60 characters plus the 28 of "/orv-pcscd-XXXXXX/pcscd.comm" makes 88, below
        // the 108 bytes that Linux has for sun_path.
        root = "/tmp";
    }
    return root;
}

fs::path makeFolder(const std::string& prefix)
{
    std::string pattern = (temporaryRoot() / (prefix + "-XXXXXX")).string();
    // mkdtemp() replaces the six X's in place, so pattern then holds the name of the folder made.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern + ": " + std::strerror(errno));
    }
    return pattern;
}

fs::path socketPath(rig_mode_t mode)
{
    return mode == rig_mode_t::private_namespace ? processState().runFolder / "pcscd.comm" : fs::path(systemSocket);
}

fs::path pcscdProgram()
{
    for (const char* candidate : {"/usr/sbin/pcscd", "/sbin/pcscd"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("pcscd is not installed (package pcscd)");
}

// An exclusive lock on a file below /tmp, shared by every test process on the machine.
class FileLock {
public:
    explicit FileLock(const char* path)
    {
        fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            throw std::runtime_error(std::string("cannot lock ") + path + ": " + std::strerror(errno));
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Gives up the descriptor without unlocking: the lock lasts until the caller closes it, and
    // the destructor finds -1.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Tests a port by binding it on all addresses, so one in use on a single address counts as taken
// too. Nothing stays reserved after the close, which is why launch() holds the port lock from the
// search until the readers are up.
bool portIsFree(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The first of `count` (even) consecutive free ports below the ephemeral range, from a random
// start.
std::uint16_t freePortRun(std::size_t count)
{
    constexpr std::uint16_t first = 20000;
    constexpr std::uint16_t last = 32000;
    std::random_device random;
    // A random multiple of count. With count 4 the factor is below 12000 / 4 = 3000, so the offset
    // lies between 0 and 11996.
    const auto offset = static_cast<std::uint16_t>(random() % ((last - first) / count)) * count;
    for (std::uint32_t step = 0; step < last - first; step += count) {
        // The modulus keeps the whole run below last. With count 4 offsets wrap at 11996, so the
        // highest start is 20000 + 11992 = 31992 and its last port 31995.
        const auto port = static_cast<std::uint16_t>(first + (offset + step) % (last - first - count));
        bool free = true;
        for (std::size_t k = 0; k < count && free; ++k) {
            free = portIsFree(static_cast<std::uint16_t>(port + k));
        }
        if (free) {
            return port;
        }
    }
    throw std::runtime_error("no free ports for the virtual readers");
}

// The name of a vpcd entry: pcscd gives equal names to the readers of entries of one name, so
// each entry after the first has its number in its name.
std::string entryName(const std::string& friendlyName, std::size_t entry)
{
    // For the name "Rig" the entries are called "Rig", "Rig 2", "Rig 3".
    return entry == 0 ? friendlyName : friendlyName + " " + std::to_string(entry + 1);
}

bool socketAnswers(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Connecting tells a live daemon from a socket file that a dead one left behind.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

std::vector<std::string> listReaders()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return {};
    }
    std::vector<std::string> names;
    DWORD length = 0;
    // The first call yields only the needed length; the second fills the buffer.
    if (SCardListReaders(context, nullptr, nullptr, &length) == SCARD_S_SUCCESS) {
        std::string buffer(length, '\0');
        if (SCardListReaders(context, nullptr, buffer.data(), &length) == SCARD_S_SUCCESS) {
            // The names stand one after another, each ended by a zero byte, and an empty name ends
            // the list.
            for (std::size_t start = 0; start < buffer.size() && buffer[start] != '\0';) {
                const std::size_t end = buffer.find('\0', start);
                names.push_back(buffer.substr(start, end - start));
                start = end + 1;
            }
        }
    }
    SCardReleaseContext(context);
    return names;
}

}  // namespace

PcscRig::PcscRig(std::string friendlyName, std::size_t vpcdEntries)
    : friendlyName_(std::move(friendlyName)), vpcdEntries_(vpcdEntries)
{
    if (vpcdEntries_ < 1 || vpcdEntries_ > max_vpcd_entries) {
        throw std::invalid_argument("a PcscRig has 1 to " + std::to_string(max_vpcd_entries) + " vpcd entries");
    }
    ProcessState& state = processState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.rigAlive) {
            throw std::logic_error("one PcscRig per process at a time");
        }
        // Claimed before start(), which changes state of the whole process. A second rig is
        // refused before the try block, so its failure does not clear the flag of the living one.
        state.rigAlive = true;
    }
    try {
        start();
    } catch (...) {
        // No destructor runs after a throwing constructor, so the daemon, folder and flag are
        // released here.
        finish();
        throw;
    }
}

PcscRig::~PcscRig()
{
    finish();
}

// Also cleans up after a start() that got only part of the way: stop() skips what is not running
// or held, and an empty folder_ is not removed. The flag is cleared last, so the next rig cannot
// begin while this one is still stopping.
void PcscRig::finish() noexcept
{
    stop();
    std::error_code ignored;
    if (!folder_.empty()) {
        fs::remove_all(folder_, ignored);
    }
    std::lock_guard<std::mutex> lock(processState().mutex);
    processState().rigAlive = false;
}

bool PcscRig::isPrivate() const
{
    return processState().mode == rig_mode_t::private_namespace;
}

void PcscRig::start()
{
    ProcessState& state = processState();
    if (::access((fs::path(vpcdFolder) / vpcdDriver).c_str(), R_OK) != 0) {
        throw std::runtime_error("the vpcd driver is not installed (package vsmartcard-vpcd)");
    }
    // Only the first rig decides; later ones keep the mode and runFolder, and with them the socket
    // path the client library has already read.
    if (state.mode == rig_mode_t::undecided) {
        const char* shared = std::getenv("ORV_PCSC_RIG_SHARED");
        if (shared && *shared) {
            state.mode = rig_mode_t::shared_socket;
        } else {
            state.mode = rig_mode_t::private_namespace;
            state.runFolder = makeFolder("orv-pcscd");
            // The folder has to outlast each single rig, because the socket path stays fixed, so
            // it is removed at exit.
            std::atexit([] {
                std::error_code ignored;
                fs::remove_all(processState().runFolder, ignored);
            });
        }
    }
    folder_ = makeFolder("orv-pcsc-rig");

    for (int attempt = 0; attempt < 3; ++attempt) {
        // After a failed attempt the lock may still be held. Opening and locking the file again
        // would then block for ever, since flock() treats the two descriptors as separate owners.
        if (state.mode == rig_mode_t::shared_socket && sharedLock_ < 0) {
            FileLock whole("/tmp/orv-pcsc-rig-shared.lock");
            // With the lock held no other rig uses the system socket, so a daemon that answers
            // here is a foreign one.
            if (socketAnswers(systemSocket)) {
                throw std::runtime_error(
                    "a pcscd that the test did not start is running; the PC/SC tests need their own");
            }
            // Keeps the lock beyond this block for as long as the daemon runs; stop() closes the
            // descriptor.
            sharedLock_ = whole.release();
        }
        ::setenv("PCSCLITE_CSOCK_NAME", socketPath(state.mode).c_str(), 1);
        if (launch()) {
            return;
        }
    }
    std::string listed;
    for (const auto& name : lastListing_) {
        listed += " \"" + name + "\"";
    }
    throw std::runtime_error("pcscd did not come up with the virtual readers (it listed" + listed + "):\n" +
                             logText());
}

// Starts pcscd on fresh ports and waits for its readers; false when it must be tried again.
bool PcscRig::launch()
{
    ProcessState& state = processState();
    const bool privateNamespace = state.mode == rig_mode_t::private_namespace;

    // Held until vpcd listens, so that two rigs never pick the same ports.
    FileLock portLock("/tmp/orv-pcsc-rig-ports.lock");
    // Each entry takes two ports, one per slot: with 2 entries and port 20000 they start at 20000
    // and 20002.
    const std::uint16_t port = freePortRun(2 * vpcdEntries_);

    const fs::path config = folder_ / "reader.conf.d";
    const fs::path drivers = folder_ / "drivers";
    const fs::path empty = folder_ / "empty";
    // A retry uses other ports, so the entries of the attempt before must go.
    fs::remove_all(config);
    fs::create_directories(config);
    fs::create_directories(drivers);
    fs::create_directories(empty);
    // The path as the daemon will see it: in the private namespace the vpcd folder is mounted over
    // drivers.
    const fs::path driver = (privateNamespace ? drivers : fs::path(vpcdFolder)) / vpcdDriver;
    readers_.clear();
    {
        std::ofstream entries(config / "vpcd");
        for (std::size_t entry = 0; entry < vpcdEntries_; ++entry) {
            const auto entryPort = static_cast<std::uint16_t>(port + 2 * entry);
            // vpcd keeps its readers' state by slot in the library's statics, so each further
            // entry loads a copy of its own.
            fs::path entryDriver = driver;
            if (entry > 0) {
                entryDriver = folder_ / ("libifdvpcd-" + std::to_string(entry) + ".so");
                fs::copy_file(fs::path(vpcdFolder) / vpcdDriver, entryDriver, fs::copy_options::overwrite_existing);
            }
            entries << "FRIENDLYNAME \"" << entryName(friendlyName_, entry) << "\"\n"
                    << "DEVICENAME   /dev/null:" << entryPort << "\n"
                    << "LIBPATH      " << entryDriver.string() << "\n"
                    << "CHANNELID    " << entryPort << "\n\n";
            for (std::size_t slot = 0; slot < 2; ++slot) {
                // These names must equal those pcscd reports, because launch() and waitForCard()
                // look for them. Entry 1, slot 1 of "Rig" with port 20000 becomes "Rig 2 00 01" on
                // port 20003.
                readers_.push_back({entryName(friendlyName_, entry) + (slot == 0 ? " 00 00" : " 00 01"),
                                    static_cast<std::uint16_t>(entryPort + slot)});
            }
        }
    }
    const fs::path socket = socketPath(state.mode);
    std::error_code ignored;
    // A leftover socket file would pass the exists() check below before the new daemon listens.
    fs::remove(socket, ignored);

    // Everything the child needs is prepared here: after fork it only makes system calls.
    const std::string program = pcscdProgram().string();
    const std::string configText = config.string();
    const std::string runText = state.runFolder.string();
    const std::string driversText = drivers.string();
    const std::string emptyText = empty.string();
    // ORV_PCSC_RIG_DEBUG=1 makes pcscd log every step and APDU into the rig's log.
    const char* debug = std::getenv("ORV_PCSC_RIG_DEBUG");
    const bool verbose = debug && *debug;
    // Without debugging, the first nullptr already ends the list for execv().
    const char* const argv[] = {"pcscd", "--foreground", "--config", configText.c_str(),
                                verbose ? "--debug" : nullptr, verbose ? "--apdu" : nullptr, nullptr};
    // Appending keeps the output of earlier attempts for the error that start() raises.
    const int log = ::open((folder_ / "pcscd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test process that dies (a crash, a time-out kill) takes its daemon along.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
            ::_exit(execFailure);
        }
        if (privateNamespace) {
            // The daemon's /run/pcscd is this process's folder; the system's reader drivers
            // are hidden, the vpcd driver alone is visible at its new place.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                ::_exit(namespaceFailure);
            }
            ::mkdir("/run/pcscd", 0755);
            // The vpcd folder lies below driverFolder, so it must be bound to its new place before
            // the empty folder covers it.
            if (::mount(runText.c_str(), "/run/pcscd", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(vpcdFolder, driversText.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(emptyText.c_str(), driverFolder, nullptr, MS_BIND, nullptr) != 0) {
                ::_exit(namespaceFailure);
            }
        }
        ::dup2(devNull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(execFailure);
    }
    ::close(log);
    ::close(devNull);
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }

    std::vector<std::string> expected;
    for (const auto& reader : readers_) {
        expected.push_back(reader.name);
    }
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped. Forgetting its pid keeps stop() from signalling another
            // process that may have got the same number.
            pid_ = -1;
            if (privateNamespace && WIFEXITED(status) && WEXITSTATUS(status) == namespaceFailure) {
                // Mount namespaces are not permitted here: share the system socket instead.
                state.mode = rig_mode_t::shared_socket;
            }
            return false;
        }
        // No PC/SC call is made here before the socket exists, so a child that fails to set up its
        // namespace does not make the client library settle on the private path.
        if (fs::exists(socket)) {
            auto listed = listReaders();
            lastListing_ = listed;
            // Further readers in the list do no harm, but each expected one must be there before
            // the rig counts as up.
            if (std::all_of(expected.begin(), expected.end(), [&](const std::string& name) {
                    return std::find(listed.begin(), listed.end(), name) != listed.end();
                })) {
                return true;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    // A reader missing at the deadline (a port taken meanwhile): try again on other ports.
    stop();
    return false;
}

void PcscRig::stop() noexcept
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 10s;
        int status = 0;
        pid_t done = 0;
        // 0 means the daemon still runs; its pid or an error ends the wait.
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        // A daemon still running 10 seconds after SIGTERM is killed, and the blocking wait then
        // reaps it.
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Released only after the daemon has ended, so the next holder does not find it answering on
    // the system socket.
    if (sharedLock_ >= 0) {
        ::close(sharedLock_);
        sharedLock_ = -1;
    }
}

const VirtualReader& PcscRig::reader(std::size_t slot) const
{
    // The index counts the slots of all entries in order, so 2 is the first slot of the second
    // entry; at() raises std::out_of_range beyond the end.
    return readers_.at(slot);
}

std::vector<std::string> PcscRig::readerNames() const
{
    std::vector<std::string> names;
    for (const auto& reader : readers_) {
        names.push_back(reader.name);
    }
    return names;
}

bool PcscRig::waitForCard(const std::string& readerName, bool present, std::chrono::milliseconds timeout) const
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return false;
    }
    SCARD_READERSTATE state{};
    state.szReader = readerName.c_str();
    // With this state the first call returns the current one at once, so a card already in place
    // needs no new event.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + timeout;
    bool reached = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left can be negative by now. It is raised to 0, because the unsigned DWORD
        // would turn it into a very long wait.
        const LONG result =
            SCardGetStatusChange(context, static_cast<DWORD>(std::max<long>(left.count(), 0)), &state, 1);
        // A time-out and any other error both end in false.
        if (result != SCARD_S_SUCCESS) {
            break;
        }
        // A card counts as present once it is powered and its ATR is known.
        const bool isPresent = (state.dwEventState & SCARD_STATE_PRESENT) && state.cbAtr > 0;
        if (isPresent == present) {
            reached = true;
            break;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        // Hands the state just seen back as the known one, so the next call sleeps until something
        // differs from it.
        state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    }
    SCardReleaseContext(context);
    return reached;
}

void PcscRig::insert(VirtualCard& card, const VirtualReader& reader) const
{
    card.insert(reader.port);
    // The card is given the reader's port while PC/SC is asked by name, so both must come from the
    // same VirtualReader.
    if (!waitForCard(reader.name, true)) {
        throw std::runtime_error("PC/SC did not see the card in " + reader.name + ":\n" + logText());
    }
}

void PcscRig::remove(VirtualCard& card, const VirtualReader& reader) const
{
    card.remove();
    if (!waitForCard(reader.name, false)) {
        throw std::runtime_error("PC/SC still sees a card in " + reader.name + ":\n" + logText());
    }
}

std::string PcscRig::logText() const
{
    // If the log cannot be opened, the result is an empty string rather than an exception, so the
    // callers' own error message still gets out.
    std::ifstream in(folder_ / "pcscd.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace orv::test
