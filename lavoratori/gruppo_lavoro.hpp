// Un gruppo fisso di thread che eseguono lavori in ordine di arrivo. Alla
// distruzione i lavori non ancora iniziati si scartano e si aspetta la fine di
// quelli in corso: nessun thread sopravvive al gruppo.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace globoscatti::lavoratori {

struct gruppo_lavoro {
    explicit gruppo_lavoro(std::size_t numero_thread);
    ~gruppo_lavoro();
    gruppo_lavoro(const gruppo_lavoro&) = delete;
    gruppo_lavoro& operator=(const gruppo_lavoro&) = delete;

    void affida(std::function<void()> lavoro);

private:
    void ciclo();

    std::mutex mutex_;
    std::condition_variable nuovo_lavoro_;
    std::deque<std::function<void()>> lavori_;
    bool chiuso_ = false;
    std::vector<std::thread> thread_;
};

}  // namespace globoscatti::lavoratori
