/*
 * Examines files in parallel and hands the results back in submission order, either on threads of
 * this process or in child processes. Callers submit with affida, then alternate primo, which
 * polls for the oldest result, and aspetta, which waits. Both backends keep a deque whose head is
 * the oldest file not yet collected, so primo needs at least one file pending. Outside Windows,
 * processes started in advance are preferred, then new ones, with threads as the fallback.
 */
#include "lavoratori/esami.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <cstdio>
#else
#include <sys/resource.h>

#include "esaminatori.hpp"
#endif

#include "esame/bilancio_memoria.hpp"
#include "gruppo_lavoro.hpp"
#include "testo/eseguibile.hpp"

namespace globoscatti::lavoratori {

using esame::esito_esame;
namespace fs = std::filesystem;
namespace {

class esami_su_thread final : public esami_in_ordine {
public:
    explicit esami_su_thread(std::size_t numero_thread) : gruppo_(numero_thread) {}

    void affida(const fs::path& file) override {
        auto cominciato = std::make_shared<std::atomic<bool>>(false);
        // A packaged_task can only be moved; holding it by shared_ptr keeps the lambda given to
        // the group copyable.
        auto compito = std::make_shared<std::packaged_task<esito_esame()>>([file, cominciato, this] {
            cominciato->store(true);
            return esame::esamina(file, &bilancio_);
        });
        in_corso_.push_back({compito->get_future(), std::move(cominciato)});
        gruppo_.affida([compito] { (*compito)(); });
    }

    std::optional<esito_esame> primo() override {
        if (in_corso_.front().esito.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return std::nullopt;
        esito_esame esito = in_corso_.front().esito.get();
        in_corso_.pop_front();
        ++presi_;
        return esito;
    }

    // Returns after 50 ms even if the head is not ready, so the caller must try primo again.
    void aspetta() override { in_corso_.front().esito.wait_for(std::chrono::milliseconds(50)); }

    // I thread prendono i lavori in ordine di arrivo.
    std::size_t iniziati() override {
        // Counts the unbroken run of started files from the head, plus those already collected:
        // with presi_ at 3 and flags true, true, false the answer is 5.
        std::size_t n = 0;
        while (n < in_corso_.size() && in_corso_[n].cominciato->load()) ++n;
        return presi_ + n;
    }

    // Runs on the calling thread, one file after another, so the flag changes nothing here.
    std::vector<esito_esame> riesamina(const std::vector<fs::path>& file, bool) override {
        std::vector<esito_esame> esiti;
        for (const fs::path& f : file) esiti.push_back(esame::esamina(f));
        return esiti;
    }

private:
    // Prima del gruppo, così dura più dei suoi thread.
    esame::bilancio_memoria bilancio_{esame::bilancio_predefinito()};
    gruppo_lavoro gruppo_;
    struct lavoro {
        std::future<esito_esame> esito;
        std::shared_ptr<std::atomic<bool>> cominciato;
    };
    std::deque<lavoro> in_corso_;
    std::size_t presi_ = 0;
};

#if !defined(_WIN32)
class esami_nei_processi final : public esami_in_ordine {
public:
    explicit esami_nei_processi(std::unique_ptr<esaminatori> processi) : processi_(std::move(processi)) {}

    void affida(const fs::path& file) override {
        // Numbers keep growing across the whole run: with primo_ at 3 and two files pending, the
        // next is 5. The slot must exist before results are drained, because metti indexes into
        // it.
        const std::size_t numero = primo_ + in_corso_.size();
        cominciati_.push_back(false);
        in_corso_.emplace_back();
        processi_->affida(numero, file);
        while (auto finito = processi_->esito(false)) metti(std::move(*finito));
    }

    std::optional<esito_esame> primo() override {
        // Results arrive in completion order; those for later files are parked in their slots
        // until the head is filled or nothing more has arrived.
        while (!in_corso_.front()) {
            auto finito = processi_->esito(false);
            if (!finito) return std::nullopt;
            metti(std::move(*finito));
        }
        esito_esame esito = std::move(*in_corso_.front());
        in_corso_.pop_front();
        ++primo_;
        return esito;
    }

    void aspetta() override {
        // Wakes for whichever file finishes first, not necessarily the head.
        if (auto finito = processi_->esito(true)) metti(std::move(*finito));
    }

    // Start notices can come out of order, so only the unbroken prefix counts: after 0 and 2 the
    // answer is 1, and once 1 arrives it becomes 3.
    std::size_t iniziati() override {
        while (const std::optional<std::size_t> n = processi_->iniziato()) cominciati_[*n] = true;
        while (iniziati_ < cominciati_.size() && cominciati_[iniziati_]) ++iniziati_;
        return iniziati_;
    }

    // Numbers restart from 0 as indexes into esiti, so every file given to affida must have been
    // collected first.
    std::vector<esito_esame> riesamina(const std::vector<fs::path>& file, bool uno_alla_volta) override {
        std::vector<esito_esame> esiti(file.size());
        for (std::size_t i = 0; i < file.size(); ++i) {
            processi_->affida(i, file[i]);
            // Draining after each file keeps a single examination running; otherwise all are
            // queued and drained at the last one. The inner loop ends when nothing is queued or
            // under examination.
            if (uno_alla_volta || i + 1 == file.size())
                while (auto finito = processi_->esito(true)) esiti[finito->first] = std::move(finito->second);
        }
        return esiti;
    }

private:
    void metti(std::pair<std::size_t, esito_esame> finito) {
        // Number 7 with primo_ at 5 lands in slot 2. The head leaves only once filled, so the
        // subtraction cannot go below zero.
        in_corso_[finito.first - primo_] = std::move(finito.second);
        cominciati_[finito.first] = true;
    }

    std::unique_ptr<esaminatori> processi_;
    std::deque<std::optional<esito_esame>> in_corso_;
    std::size_t primo_ = 0;         // il numero del file in testa a in_corso_
    std::vector<bool> cominciati_;  // per numero di file
    std::size_t iniziati_ = 0;
};

// I processi avviati in anticipo, per i prossimi esami in parallelo.
std::unique_ptr<esaminatori>& esami_in_anticipo() {
    static std::unique_ptr<esaminatori> pronti;
    return pronti;
}
#endif

// Quanti file il processo può tenere aperti insieme.
std::uint64_t limite_descrittori() {
#if defined(_WIN32)
    return static_cast<std::uint64_t>(_getmaxstdio());
#else
    struct rlimit limite {};
    // An unknown limit counts as unlimited, leaving the requested number to decide.
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limite.rlim_cur);
#endif
}

// Unset means the helper program is looked up; an empty path set here means no new processes,
// hence threads.
std::optional<fs::path> programma_scelto;

}  // namespace

std::unique_ptr<esami_in_ordine> esami_in_parallelo(std::size_t numero) {
#if !defined(_WIN32)
    // Moving out empties the holder, so only one caller gets these processes; their count stays
    // the one they were started with, whatever numero says.
    if (std::unique_ptr<esaminatori> pronti = std::move(esami_in_anticipo()))
        return std::make_unique<esami_nei_processi>(std::move(pronti));
    if (const fs::path programma = programma_esami(); !programma.empty()) {
        // The constructor throws only when no process starts at all; control then falls through to
        // threads.
        try {
            return std::make_unique<esami_nei_processi>(
                std::make_unique<esaminatori>(programma, numero, esame::bilancio_predefinito()));
        } catch (const std::runtime_error&) {
        }
    }
#endif
    return std::make_unique<esami_su_thread>(numero);
}

std::size_t esami_insieme(std::size_t chiesti) {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
    if (chiesti == 0) chiesti = std::max(1u, std::thread::hardware_concurrency());
    return std::min(chiesti, _thread_per_descrittori(limite_descrittori()));
}

std::size_t _thread_per_descrittori(std::uint64_t limite) {
    // Returning early keeps the unsigned subtraction below from wrapping around.
    if (limite <= RISERVA_DESCRITTORI) return 1;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (limite - RISERVA_DESCRITTORI) / DESCRITTORI_PER_ESAME));
}

void scegli_programma_esami(fs::path programma) { programma_scelto = std::move(programma); }

fs::path programma_esami() {
    if (programma_scelto) return *programma_scelto;
    return testo::programma_ausiliario(NOME_PROGRAMMA_ESAMI);
}

void avvia_esami_in_anticipo(std::size_t numero) {
#if !defined(_WIN32)
    const fs::path programma = programma_esami();
    if (numero <= 1 || programma.empty()) return;
    try {
        // The new set starts before the old one is destroyed; if it throws, the previous holder is
        // left as it was.
        esami_in_anticipo() = std::make_unique<esaminatori>(programma, numero, esame::bilancio_predefinito());
    } catch (const std::runtime_error&) {
    }
#else
    (void)numero;
#endif
}

void rinuncia_agli_esami_in_anticipo() {
#if !defined(_WIN32)
    // Destroying the set closes its channels and waits for its processes; if esami_in_parallelo
    // has already taken it, nothing happens.
    esami_in_anticipo().reset();
#endif
}

}  // namespace globoscatti::lavoratori
