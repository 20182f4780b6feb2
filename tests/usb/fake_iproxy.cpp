// A stand-in for iproxy in the USB bridge tests. It records how it was started (its pid,
// process group, arguments and the descriptors it inherited) in the file named by
// FAKE_IPROXY_RECORD, then listens on 127.0.0.1:LOCAL_PORT and greets each connection
// with its arguments. FAKE_IPROXY_EXIT=1 makes it record and end at once.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string inheritedDescriptors() {
    std::string list;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return "?";
    const int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        list += (list.empty() ? "" : ",") + std::string(entry->d_name);
    }
    closedir(dir);
    return list;
}

static void record(const std::string &text) {
    const char *path = std::getenv("FAKE_IPROXY_RECORD");
    if (!path)
        return;
    const std::string temporary = std::string(path) + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file)
        return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    std::rename(temporary.c_str(), path);
}

int main(int argc, char **argv) {
    // Read before anything here opens a descriptor of its own.
    const std::string fds = inheritedDescriptors();
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += (i > 1 ? " " : "") + std::string(argv[i]);
    const std::string text = "pid=" + std::to_string(getpid()) + "\npgid=" + std::to_string(getpgrp()) +
                             "\nargs=" + args + "\nfds=" + fds + "\n";

    const char *exitAtOnce = std::getenv("FAKE_IPROXY_EXIT");
    if ((exitAtOnce && std::strcmp(exitAtOnce, "1") == 0) || argc < 3) {
        record(text);
        return 0;
    }

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
        std::perror("fake iproxy: listen");
        return 1;
    }
    record(text);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const std::string greeting = "fake-iproxy " + args + "\n";
        [[maybe_unused]] auto sent = write(client, greeting.data(), greeting.size());
        close(client);
    }
}
