// Plays a sound file through the desktop's command-line players, tried in order until one
// succeeds. Players run as child processes with the path as their only argument (no shell).
#include "pixvane.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

const char *const kPlayers[] = {"aplay", "paplay", "pw-play"};

// The wait status a shell reports for a command it cannot run (exit code 127).
constexpr int kNotStartedStatus = 127 << 8;

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs the player with the path as its one argument and answers its wait status.
int run_player(const char *player, const char *path)
{
    char *argv[] = {const_cast<char *>(player), const_cast<char *>(path), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, player, nullptr, nullptr, argv, environ) != 0)
        return kNotStartedStatus;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid ? status : kNotStartedStatus;
}

int32_t play(const char *path)
{
    if (!path) {
        say("audio_play_wav: filename is null");
        return -1;
    }
    std::printf("audio_play_wav: attempting to play %s\n", path);
    std::fflush(stdout);
    for (const char *player : kPlayers) {
        std::printf("Trying: %s %s\n", player, path);
        std::fflush(stdout);
        const int status = run_player(player, path);
        std::printf("%s result: %d\n", player, status);
        std::fflush(stdout);
        if (status == 0)
            return 0;
    }
    say("All audio players failed");
    return -1;
}

void *audio_thread(void *arg)
{
    char *path = static_cast<char *>(arg);
    say("Audio thread started");
    play(path);
    std::free(path);
    say("Audio thread finished");
    return nullptr;
}

} // namespace

extern "C" {

int32_t audio_play_wav(const char *path)
{
    try {
        return play(path);
    } catch (...) {
        return -1;
    }
}

int32_t audio_play_async(const char *path)
{
    try {
        if (!path) {
            say("audio_play_async: filename is null");
            return -1;
        }
        std::printf("audio_play_async: launching thread for %s\n", path);
        std::fflush(stdout);
        char *copy = strdup(path);
        if (!copy) {
            say("audio_play_async: strdup failed");
            return -1;
        }
        pthread_attr_t attr;
        bool detachedAttr = pthread_attr_init(&attr) == 0;
        if (detachedAttr)
            detachedAttr = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
        pthread_t thread;
        const int rc = pthread_create(&thread, detachedAttr ? &attr : nullptr, audio_thread, copy);
        if (detachedAttr)
            pthread_attr_destroy(&attr);
        if (rc != 0) {
            std::free(copy);
            std::printf("audio_play_async: thread could not be started (error %d)\n", rc);
            std::fflush(stdout);
            return -1;
        }
        // Started detached: nobody joins it, its resources go when its body ends.
        if (!detachedAttr)
            pthread_detach(thread);
        say("audio_play_async: thread detached");
        return 0;
    } catch (...) {
        return -1;
    }
}

} // extern "C"
