// Another local user in the single-instance test's way. Started as root, it
// becomes `nobody` and then, by its first argument:
//   folder PATH NAME MODE  creates the folder PATH with MODE (octal) and listens at PATH/NAME
//   link PATH NAME         listens at NAME in a folder of its own and links PATH to that folder
//   file PATH NAME         creates the folder PATH open to all, with a plain file at PATH/NAME
//   peer PATH NAME         takes PATH/NAME.lock and binds PATH/NAME while still root (PATH
//                          being the test's own private folder), then listens as nobody
// It prints "ready" once in place; a listener then prints "got: <text>" for
// every connection that sent something, one connection after the other.
// Exits 77 where it cannot become another user.

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "squatter: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void becomeNobody()
{
    const passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody || nobody->pw_uid == 0) {
        std::fputs("squatter: cannot become another user here\n", stderr);
        std::exit(77);
    }
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
        std::perror("squatter: dropping to nobody");
        std::exit(77);
    }
}

int boundSocket(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        fail("socket");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("bind");
    chmod(path.c_str(), 0777);
    return fd;
}

[[noreturn]] void serve(int fd)
{
    if (listen(fd, 16) != 0)
        fail("listen");
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        const int connection = accept(fd, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = read(connection, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        close(connection);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!text.empty()) {
            std::printf("got: %s\n", text.c_str());
            std::fflush(stdout);
        }
    }
}

void makeFolder(const std::string &path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0)
        fail("mkdir");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: squatter folder|link|file|peer PATH NAME [MODE]\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const std::string name = argv[3];

    if (mode == "peer") {
        const int lock = open((path + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0)
            fail("lock");
        const int fd = boundSocket(path + "/" + name);
        becomeNobody();
        serve(fd);
    }
    becomeNobody();
    if (mode == "folder" && argc > 4) {
        makeFolder(path, mode_t(std::strtol(argv[4], nullptr, 8)));
        serve(boundSocket(path + "/" + name));
    }
    if (mode == "link") {
        const std::string own = path + ".own";
        makeFolder(own, 0700);
        const int fd = boundSocket(own + "/" + name);
        if (symlink(own.c_str(), path.c_str()) != 0)
            fail("symlink");
        serve(fd);
    }
    if (mode == "file") {
        makeFolder(path, 0777);
        const int fd = open((path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            fail("file");
        close(fd);
        std::puts("ready");
        return 0;
    }
    std::fputs("squatter: unknown mode\n", stderr);
    return 2;
}
