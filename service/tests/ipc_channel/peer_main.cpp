// Connects to the Unix socket named by the first argument and holds the
// connection until the server closes it. Exit status 0 after a connect, 2 when
// the connect fails.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return 2;
    }
    char byte = 0;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}
