// Standard output and standard input of the helper-thread tests: output is
// captured through a pipe, line-buffered as on a terminal, each chunk stamped
// with the virtual time it was read at (never earlier than it was printed);
// keys come from a non-blocking pipe, as raw key mode delivers them.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "threads_fixture.h"

class TimedCapture {
public:
    struct Chunk {
        long long us;
        std::string text;
    };

    void Start() {
        fflush(stdout);
        int fds[2];
        if (pipe(fds) != 0) return;
        saved_ = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        readFd_ = fds[0];
        setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        pthread_create(&reader_, nullptr, Reader, this);
    }

    // Everything printed, in order.
    std::string Stop() {
        if (saved_ < 0) return Text();
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
        pthread_join(reader_, nullptr);
        close(readFd_);
        return Text();
    }

    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const Chunk& c : chunks_) all += c.text;
        return all;
    }
    std::vector<Chunk> Chunks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return chunks_;
    }
    // Virtual time at which `text` had been read completely for the n-th time
    // (0-based), or -1.
    long long TimeOf(const std::string& text, int n = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const Chunk& c : chunks_) {
            all += c.text;
            int found = 0;
            for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
                if (found++ == n) return c.us;
        }
        return -1;
    }

    ~TimedCapture() { Stop(); }

private:
    static void* Reader(void* self) {
        TimedCapture* c = static_cast<TimedCapture*>(self);
        char buf[4096];
        for (;;) {
            const ssize_t n = read(c->readFd_, buf, sizeof buf);
            if (n <= 0) break;
            std::lock_guard<std::mutex> lock(c->mutex_);
            c->chunks_.push_back({NowUs(), std::string(buf, static_cast<size_t>(n))});
        }
        return nullptr;
    }

    int saved_ = -1;
    int readFd_ = -1;
    pthread_t reader_{};
    std::mutex mutex_;
    std::vector<Chunk> chunks_;
};

// Standard input replaced by a non-blocking pipe: a one-byte read returns the
// next key or nothing at once. KeyPipe(false) leaves the pipe blocking, as
// standard input is when it is no terminal: a read waits for the next key.
class KeyPipe {
public:
    explicit KeyPipe(bool nonBlocking = true) {
        int fds[2];
        if (pipe(fds) != 0) return;
        if (nonBlocking) fcntl(fds[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        writeFd_ = fds[1];
    }
    ~KeyPipe() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        close(writeFd_);
    }
    void Type(const std::string& keys) {
        if (write(writeFd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) perror("KeyPipe");
    }

private:
    int saved_ = -1;
    int writeFd_ = -1;
};

// A helper thread (KeyMonitorThread or StatisticsThread) started and, unless
// it ended by itself, cancelled and joined at the end, as the menu does.
class HelperThread {
public:
    explicit HelperThread(void* (*body)(void*)) : body_(body) {
        startUs_ = NowUs();
        started_ = pthread_create(&thread_, nullptr, Run, this) == 0;
    }
    ~HelperThread() { CancelAndJoin(); }
    void CancelAndJoin() {
        if (!started_) return;
        pthread_cancel(thread_);
        pthread_join(thread_, &result_);
        started_ = false;
    }
    // Waits (at most 120 s of virtual time) for an end of its own, then joins:
    // true when it ended by itself.
    bool JoinEnded() {
        if (!started_ || !WaitEnded()) return false;
        pthread_join(thread_, &result_);
        started_ = false;
        return result_ != PTHREAD_CANCELED;
    }
    // Waits (at most 120 s of virtual time) for an end of its own, without
    // joining; true when it ended.
    bool WaitEnded() {
        for (int waited = 0; waited < 120000 && !Ended(); waited += 10) SleepMs(10);
        return Ended();
    }
    // Cancels it and waits (at most `ms` of virtual time) until it is gone,
    // without joining: true when it is. The join is left to CancelAndJoin, so
    // that a thread the cancel cannot reach fails a check instead of holding
    // up the test.
    bool CancelAndWaitGone(int ms) {
        if (!started_) return false;
        pthread_cancel(thread_);
        for (int waited = 0; waited < ms && !Gone(); waited += 10) SleepMs(10);
        return Gone();
    }
    bool WasCancelled() const { return result_ == PTHREAD_CANCELED; }
    long long StartUs() const { return startUs_; }

private:
    static void* Run(void* self) {
        HelperThread* h = static_cast<HelperThread*>(self);
        void* result;
        pthread_cleanup_push(MarkGone, h);  // also when a cancel ends the body
        result = h->body_(nullptr);         // a cancel inside ends the thread here
        pthread_cleanup_pop(1);
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->ended_ = true;
        return result;
    }
    static void MarkGone(void* self) {
        HelperThread* h = static_cast<HelperThread*>(self);
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->gone_ = true;
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    bool Gone() {
        std::lock_guard<std::mutex> lock(mutex_);
        return gone_;
    }

    void* (*body_)(void*);
    pthread_t thread_{};
    bool started_ = false;
    void* result_ = nullptr;
    long long startUs_ = 0;
    std::mutex mutex_;
    bool ended_ = false;  // the body returned: an end of its own
    bool gone_ = false;   // the body returned or a cancel ended it
};
