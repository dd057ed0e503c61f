// La cache degli esami da sola: ciò che ricorda torna identico, vale solo per
// la stessa identità e la stessa versione, scade, sta nel limite di spazio, sta
// nella cartella giusta con i permessi del solo utente, e non è mai d'intralcio.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "attesa_prova.hpp"
#include "cache_esami/cache_esami.hpp"
#include "cache_esami/cartella_cache.hpp"
#include "colonne.hpp"
#include "cache_esami/identita_file.hpp"
#include "sqlite.hpp"
#include "cache_prova.hpp"
#include "cartella_prova.hpp"

using globoscatti::foto::data_ora;
using globoscatti::cache_esami::cache_esami;
using globoscatti::cache_esami::esito_ricordato;
using globoscatti::cache_esami::identita_file;
using globoscatti::cache_esami::regole_cache;
using globoscatti::prova::cartella_prova;
namespace fs = std::filesystem;

namespace {

// Un'identità di un file modificato molto tempo fa.
identita_file identita(std::uint64_t inode = 7) {
    // The times are nanoseconds since 1970: 1'600'000'000 seconds falls in September 2020, old
    // enough for ricorda to accept the file. The odd final digits need more than the 53 bits of
    // precision of a double, so a value rounded on its way through the database would no longer
    // match.
    return {1234, 1'600'000'000'123'456'789, 1'600'000'001'000'000'001, 42, inode};
}

// A 200 ms wait for a locked database keeps the tests that hold a lock short. The fields not set
// here keep their defaults, and the expiry test depends on that.
regole_cache regole(const std::string& versione = "v1") {
    regole_cache r;
    r.versione = versione;
    r.attesa_blocco_ms = 200;
    return r;
}

// L'anteprima comincia come un JPEG; il resto è `corpo`.
esito_ricordato con_posizione(double lat, double lon, const std::string& corpo = " jpeg finto") {
    esito_ricordato e;
    e.posizione = {{lat, lon}};
    e.data_dt = data_ora{2023, 7, 14, 18, 5, 9};
    e.data = "14/07/2023 18:05";
    e.miniatura = "\xFF\xD8\xFF" + corpo;
    return e;
}

// Compares the bytes because == would mislead twice: NaN differs from itself, so a correct round
// trip would fail, and -0.0 equals 0.0, so a lost sign would pass.
bool stessi_bit(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The ASSERT lines return from this function before an empty optional is dereferenced. They do not
// stop the calling test, which goes on to its next comparison with the failure already recorded.
void confronta(const esito_ricordato& atteso, const std::optional<esito_ricordato>& avuto) {
    ASSERT_TRUE(avuto);
    // Both sides must agree on having a position before the coordinates are read; a missing
    // position on both sides is a match.
    ASSERT_EQ(atteso.posizione.has_value(), avuto->posizione.has_value());
    if (atteso.posizione) {
        EXPECT_TRUE(stessi_bit(atteso.posizione->first, avuto->posizione->first));
        EXPECT_TRUE(stessi_bit(atteso.posizione->second, avuto->posizione->second));
    }
    EXPECT_EQ(atteso.data_dt, avuto->data_dt);
    EXPECT_EQ(atteso.data, avuto->data);
    EXPECT_EQ(atteso.miniatura, avuto->miniatura);
}

// Un'istruzione SQL su una connessione propria, come farebbe un altro programma.
void sql(const fs::path& db, const std::string& testo) {
    // sqlite3_exec runs several statements separated by semicolons, which lets the expiry test
    // pass three UPDATEs in one call. The error text belongs to the connection, so it is read
    // before the close.
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(c, testo.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
    sqlite3_close(c);
}

// Quanti oggetti dello schema hanno il tipo dato (table, index, view, trigger).
int oggetti(const fs::path& db, const std::string& tipo) {
    sqlite3* c = nullptr;
    int n = -1;
    if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        const std::string q = "SELECT count(*) FROM sqlite_master WHERE type = '" + tipo + "'";
        if (sqlite3_prepare_v2(c, q.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(c);
    return n;
}

// Lo stato del processo figlio entro `limite`; se non finisce, lo uccide e
// dà -1.
int esito_figlio(pid_t figlio, std::chrono::seconds limite) {
    int stato = 0;
    const bool finito = globoscatti::prova::attendi_che(
        [&] { return ::waitpid(figlio, &stato, WNOHANG) == figlio; }, limite);
    if (finito) return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
    ::kill(figlio, SIGKILL);
    ::waitpid(figlio, &stato, 0);
    return -1;
}

// Un disco piccolo (tmpfs) montato sulla cartella finché vive; montato() è
// falso dove montare non è permesso.
struct disco_piccolo {
    fs::path dove;
    bool montato_ = false;
    disco_piccolo(const fs::path& cartella, std::size_t byte) : dove(cartella) {
        fs::create_directories(dove);
        const std::string opzioni = "size=" + std::to_string(byte);
        montato_ = ::mount("tmpfs", dove.c_str(), "tmpfs", 0, opzioni.c_str()) == 0;
    }
    ~disco_piccolo() {
        if (montato_) ::umount2(dove.c_str(), MNT_DETACH);
    }
    bool montato() const { return montato_; }
    std::uintmax_t libero() const { return fs::space(dove).available; }
};

// Declaration order matters: cartella is built from lavoro, and db from cartella. The "cache"
// folder itself is not created here, so a test can check that the cache creates it, or put an
// obstacle in its place first.
class CacheEsami : public ::testing::Test {
protected:
    cartella_prova lavoro{"globoscatti_cache"};
    fs::path cartella = lavoro / "cache";
    fs::path db = cartella / globoscatti::cache_esami::NOME_FILE_CACHE;
};

TEST_F(CacheEsami, UnEsitoTornaIdentico) {
    esito_ricordato senza_posizione;
    esito_ricordato solo_testo = con_posizione(45.0, 9.0);
    solo_testo.data_dt.reset();
    solo_testo.data = "2023:13:45 99:00:00";
    esito_ricordato senza_data = con_posizione(-33.8688, 151.2093);
    senza_data.data_dt.reset();
    senza_data.data.reset();
    // Coordinate che un REAL di SQLite non conserverebbe: lo zero negativo.
    const std::vector<std::pair<fs::path, esito_ricordato>> casi = {
        {"/foto/senza.jpg", senza_posizione},
        {"/foto/roma.jpg", con_posizione(41.9, 12.5)},
        {"/foto/zero.jpg", con_posizione(-0.0, 0.0)},
        {"/foto/estremi.jpg", con_posizione(std::nextafter(90.0, 0.0), -180.0)},
        {"/foto/testo.jpg", solo_testo},
        {"/foto/senza_data.jpg", senza_data},
        {"/foto/caf\xE9 \xF0\x9F\x8C\x8D.jpg", con_posizione(1, 2, std::string(100000, '\0') + "x")},
    };
    {
        cache_esami c(cartella, regole());
        ASSERT_TRUE(c.attiva());
        for (std::size_t i = 0; i < casi.size(); ++i) c.ricorda(casi[i].first, identita(i), casi[i].second);
    }
    cache_esami c(cartella, regole());
    for (std::size_t i = 0; i < casi.size(); ++i) {
        SCOPED_TRACE(casi[i].first.string());
        confronta(casi[i].second, c.cerca(casi[i].first, identita(i)));
    }
    EXPECT_FALSE(c.cerca("/foto/mai_vista.jpg", identita()));
}

// Each of the five fields is changed by one unit in turn, so ignoring a single field in the
// comparison makes its own case fail.
TEST_F(CacheEsami, UnaIdentitaDiversaNonVale) {
    // Applies the change to a fresh copy of the base identity, so each entry differs from it in
    // one field.
    auto cambia = [](auto campo) {
        identita_file id = identita();
        campo(id);
        return id;
    };
    const std::vector<std::pair<const char*, identita_file>> diverse = {
        {"dimensione", cambia([](identita_file& i) { ++i.dimensione; })},
        {"modifica di un nanosecondo", cambia([](identita_file& i) { ++i.modifica_ns; })},
        {"cambio di stato", cambia([](identita_file& i) { ++i.cambio_ns; })},
        {"dispositivo", cambia([](identita_file& i) { ++i.dispositivo; })},
        {"inode", cambia([](identita_file& i) { ++i.inode; })},
    };
    for (const auto& [cosa, id] : diverse) {
        SCOPED_TRACE(cosa);
        {
            // The result is written again at every turn, because the mismatched lookup of the
            // previous turn removed it.
            cache_esami c(cartella, regole());
            c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
        }
        {
            // A separate object for each step makes the row, and then its removal, reach the
            // database before the next step looks.
            cache_esami c(cartella, regole());
            EXPECT_FALSE(c.cerca("/foto/a.jpg", id));
        }
        // L'esito dell'altra identità non c'è più neppure per quella.
        cache_esami c(cartella, regole());
        EXPECT_FALSE(c.cerca("/foto/a.jpg", identita()));
    }
}

TEST_F(CacheEsami, UnaModificaRecenteNonSiRicorda) {
    identita_file id = identita();
    // Only the modification time becomes current; the other fields stay old. The refusal must
    // therefore come from modifica_ns.
    id.modifica_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/appena.jpg", id, con_posizione(1, 2));
        // The control case: saved by the same object in the same session, it shows that the
        // missing result was refused and not lost in a failed write.
        c.ricorda("/foto/vecchia.jpg", identita(), con_posizione(1, 2));
    }
    cache_esami c(cartella, regole());
    // The lookup uses the same identity given to ricorda, so the miss cannot come from an identity
    // mismatch.
    EXPECT_FALSE(c.cerca("/foto/appena.jpg", id));
    EXPECT_TRUE(c.cerca("/foto/vecchia.jpg", identita()));
}

// Opening with another version string empties the cache. The second block first checks that an
// equal version keeps it, otherwise the later misses would prove nothing.
TEST_F(CacheEsami, UnaVersioneNuovaCancellaTutto) {
    {
        cache_esami c(cartella, regole("v1"));
        c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
    }
    {
        cache_esami c(cartella, regole("v1"));
        EXPECT_TRUE(c.cerca("/foto/a.jpg", identita()));
    }
    {
        cache_esami c(cartella, regole("v2"));
        // A cache that is switched off also answers every lookup with nothing, so being active
        // must be checked for the miss to count as a deletion.
        ASSERT_TRUE(c.attiva());
        EXPECT_FALSE(c.cerca("/foto/a.jpg", identita()));
    }
    // Tornare alla versione di prima non fa riapparire nulla.
    cache_esami c(cartella, regole("v1"));
    EXPECT_FALSE(c.cerca("/foto/a.jpg", identita()));
}

// The usato column is moved back by hand instead of waiting. At first the ages are 181, 179 and
// 179 days; looking up usata.jpg resets it to today. After two more days quasi.jpg is at 181 and
// expires, while usata.jpg is at 2 and stays.
TEST_F(CacheEsami, GliEsitiNonUsatiScadono) {
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/vecchia.jpg", identita(), con_posizione(1, 2));
        c.ricorda("/foto/quasi.jpg", identita(), con_posizione(1, 2));
        c.ricorda("/foto/usata.jpg", identita(), con_posizione(1, 2));
    }
    const std::int64_t giorno = 24 * 60 * 60;
    // The usato column counts whole seconds, as std::time does, so the ages are multiples of
    // 86,400.
    const std::int64_t ora = std::time(nullptr);
    // The path is stored as a BLOB, and in SQLite a text value is never equal to a blob. Without
    // the CAST the UPDATE would match no row and still report success, leaving the ages unchanged.
    sql(db, "UPDATE esami SET usato = " + std::to_string(ora - 181 * giorno) +
                " WHERE percorso = CAST('/foto/vecchia.jpg' AS BLOB);"
                "UPDATE esami SET usato = " + std::to_string(ora - 179 * giorno) +
                " WHERE percorso = CAST('/foto/quasi.jpg' AS BLOB);"
                "UPDATE esami SET usato = " + std::to_string(ora - 179 * giorno) +
                " WHERE percorso = CAST('/foto/usata.jpg' AS BLOB);");
    {
        // Un esito usato oggi riparte da oggi.
        cache_esami c(cartella, regole());
        // A successful lookup counts as a use; the new time is in the database once this object is
        // destroyed.
        EXPECT_TRUE(c.cerca("/foto/usata.jpg", identita()));
    }
    // Scaduti in un'analisi, la successiva non li trova più.
    sql(db, "UPDATE esami SET usato = usato - 2 * " + std::to_string(giorno) + ";");
    // A run with no lookups, enough to drop expired rows. The temporary is destroyed at the end of
    // the statement, before the next cache opens.
    cache_esami(cartella, regole()).concludi();
    cache_esami c(cartella, regole());
    EXPECT_FALSE(c.cerca("/foto/vecchia.jpg", identita()));
    EXPECT_FALSE(c.cerca("/foto/quasi.jpg", identita()));
    EXPECT_TRUE(c.cerca("/foto/usata.jpg", identita()));
}

// Sixty thumbnails of 50,000 bytes make 3,000,000 bytes against a limit of 1,048,576, so about two
// thirds must go, starting from those used longest ago.
TEST_F(CacheEsami, OltreIlLimiteVannoIMenoUsati) {
    regole_cache piccola = regole();
    piccola.byte_massimi = 1 << 20;
    const std::string jpeg(50'000, 'j');
    // Photo 0 is dated 60 days back and photo 59 one day back. All are well inside the expiry
    // time, so only the space limit can remove them.
    const std::int64_t ora = std::time(nullptr);
    for (int i = 0; i < 60; ++i) {
        {
            // Opening and closing at each turn applies the limit again and again, as separate runs
            // would, and leaves the file free for the UPDATE that sets the age.
            cache_esami c(cartella, piccola);
            c.ricorda("/foto/" + std::to_string(i) + ".jpg", identita(), con_posizione(1, 2, jpeg));
        }
        // Ogni esito è di un giorno più recente del precedente.
        sql(db, "UPDATE esami SET usato = " + std::to_string(ora - (60 - i) * 86400) +
                    " WHERE percorso = CAST('/foto/" + std::to_string(i) + ".jpg' AS BLOB);");
    }
    // Measured with no connection open: SQLite folds the -wal file into the database when the last
    // connection closes. The 64 KiB allow for some excess beyond the limit.
    EXPECT_LE(fs::file_size(db), piccola.byte_massimi + 64 * 1024);
    cache_esami c(cartella, piccola);
    std::vector<int> rimasti;
    for (int i = 0; i < 60; ++i)
        if (c.cerca("/foto/" + std::to_string(i) + ".jpg", identita())) rimasti.push_back(i);
    // Restano solo i più recenti, quanti ne stanno in 1 MiB.
    ASSERT_GE(rimasti.size(), 15u);
    // 1,048,576 / 50,000 is just under 21, which gives the ceiling. The floor of 15 leaves room
    // for page overhead but catches a cleanup that removes far too much.
    ASSERT_LE(rimasti.size(), 21u);
    EXPECT_EQ(rimasti.back(), 59);
    // The indices were collected in ascending order without repeats, so fixing both ends proves
    // there are no gaps: with 18 left, the first must be 42 and the last 59.
    EXPECT_EQ(rimasti.front(), 60 - static_cast<int>(rimasti.size()));
}

TEST_F(CacheEsami, GliAssentiSiDimenticano) {
    {
        // /fotografie and /foto2 begin with the same letters as /foto but lie outside it:
        // selecting rows by a plain text prefix would delete them too.
        cache_esami c(cartella, regole());
        for (const char* p : {"/foto/a.jpg", "/foto/sotto/b.jpg", "/foto/sotto/via.jpg", "/foto/via.jpg",
                              "/fotografie/c.jpg", "/foto2/d.jpg", "/altro/e.jpg"})
            c.ricorda(p, identita(), con_posizione(1, 2));
    }
    {
        cache_esami c(cartella, regole());
        // The second argument lists what is still there. Anything remembered under the folder and
        // not in the list goes, including in subfolders such as /foto/sotto.
        c.dimentica_assenti("/foto", {"/foto/a.jpg", "/foto/sotto/b.jpg"});
    }
    cache_esami c(cartella, regole());
    for (const char* p : {"/foto/a.jpg", "/foto/sotto/b.jpg", "/fotografie/c.jpg", "/foto2/d.jpg", "/altro/e.jpg"})
        EXPECT_TRUE(c.cerca(p, identita())) << p;
    for (const char* p : {"/foto/sotto/via.jpg", "/foto/via.jpg"}) EXPECT_FALSE(c.cerca(p, identita())) << p;

    // I presenti dati relativi alla cartella di lavoro valgono come i loro assoluti.
    const fs::path qui = fs::current_path() / "relativi";
    {
        cache_esami prima(cartella, regole());
        prima.ricorda(qui / "tenuta.jpg", identita(), con_posizione(1, 2));
        prima.ricorda(qui / "via.jpg", identita(), con_posizione(1, 2));
    }
    {
        cache_esami pulita(cartella, regole());
        // The folder is absolute and the present file relative. Unless the latter is resolved
        // against the working directory, tenuta.jpg would look absent and be forgotten.
        pulita.dimentica_assenti(qui, {fs::path("relativi") / "tenuta.jpg"});
    }
    cache_esami dopo(cartella, regole());
    EXPECT_TRUE(dopo.cerca(qui / "tenuta.jpg", identita()));
    EXPECT_FALSE(dopo.cerca(qui / "via.jpg", identita()));
}

TEST_F(CacheEsami, SoloLUtentePuoLeggerla) {
    // Anche una cartella già esistente e aperta a tutti si chiude.
    fs::create_directories(cartella);
    // Starts from 0777, so the test fails if permissions are set only on folders the cache creates
    // itself.
    fs::permissions(cartella, fs::perms::all);
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
        ASSERT_TRUE(c.attiva());
        // The -wal and -shm files exist while the connection is open, so the check has to run
        // before c goes out of scope.
        for (const fs::path& p : {cartella, db, fs::path(db).concat("-wal"), fs::path(db).concat("-shm")}) {
            SCOPED_TRACE(p.string());
            struct stat info {};
            ASSERT_EQ(::stat(p.c_str(), &info), 0);
            // The mask 077 keeps the group and other bits: 0700 gives 0, while 0750 would leave
            // 050 and fail.
            EXPECT_EQ(info.st_mode & 077, 0u);
        }
    }
    // Le cartelle mancanti sopra nascono chiuse anch'esse.
    const fs::path profonda = lavoro / "nuova" / "sotto";
    cache_esami c(profonda, regole());
    ASSERT_TRUE(c.attiva());
    struct stat info {};
    ASSERT_EQ(::stat((lavoro / "nuova").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// Un database che un altro utente ha potuto aprire, o che ha un nome anche
// altrove, non si usa: la cache ricomincia da un file nuovo, solo suo, e ciò che
// scrive non arriva all'altro nome.
TEST_F(CacheEsami, UnDatabaseCheAltriPossonoToccareNonSiUsa) {
    const fs::path altrove = lavoro / "altrove.sqlite3";
    struct caso {
        const char* cosa;
        std::function<void()> pianta;
        bool solo_root = false;
    };
    const auto permessi = [](const fs::path& p, int modo) { ASSERT_EQ(::chmod(p.c_str(), modo), 0); };
    const std::vector<caso> casi = {
        {"aperto a tutti, con un secondo nome altrove",
         [&] {
             permessi(db, 0666);
             fs::create_hard_link(db, altrove);
         }},
        {"solo suo, ma con un secondo nome", [&] { fs::create_hard_link(db, altrove); }},
        {"leggibile dal gruppo", [&] { permessi(db, 0640); }},
        {"un link a un database altrove",
         [&] {
             fs::rename(db, altrove);
             fs::create_symlink(altrove, db);
         }},
        {"un -wal aperto a tutti",
         [&] {
             std::ofstream(fs::path(db).concat("-wal")).flush();
             permessi(fs::path(db).concat("-wal"), 0666);
         }},
        {"un -shm che è un link", [&] { fs::create_symlink(altrove, fs::path(db).concat("-shm")); }},
        {"di un altro utente", [&] { ASSERT_EQ(::chown(db.c_str(), 65534, 65534), 0); }, true},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        if (c.solo_root && ::geteuid() != 0) continue;
        fs::remove_all(cartella);
        fs::remove(altrove);
        {
            cache_esami prima(cartella, regole());
            prima.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
        }
        fs::permissions(cartella, fs::perms::all);
        c.pianta();
        {
            cache_esami cache(cartella, regole());
            ASSERT_TRUE(cache.attiva());
            EXPECT_FALSE(cache.cerca("/foto/a.jpg", identita()));
            cache.ricorda("/foto/b.jpg", identita(), con_posizione(3, 4));
        }
        struct stat info {};
        ASSERT_EQ(::lstat(db.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 077, 0u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(globoscatti::prova::percorsi_in_cache(db), std::set<fs::path>{"/foto/b.jpg"});
        EXPECT_FALSE(globoscatti::prova::percorsi_in_cache(altrove).count("/foto/b.jpg"));
    }
}

// Trigger e viste messi nel database da altri non si eseguono mai, e se ne
// vanno con lo schema che non è quello della cache: qui ogni scrittura
// farebbe partire una ricerca senza fine.
TEST_F(CacheEsami, TriggerEVisteDiAltriNonSiEseguono) {
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
    }
    sql(db,
        "CREATE VIEW senza_fine AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT count(*) FROM c;"
        "CREATE TRIGGER t1 BEFORE INSERT ON esami BEGIN SELECT * FROM senza_fine; END;"
        "CREATE TRIGGER t2 BEFORE DELETE ON esami BEGIN SELECT * FROM senza_fine; END;"
        "CREATE TRIGGER t3 BEFORE UPDATE ON esami BEGIN SELECT * FROM senza_fine; END;");
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/b.jpg", identita(), con_posizione(3, 4));
        c.dimentica_assenti("/foto", {});
        c.concludi();
        cache_esami d(cartella, regole());
        ::_exit(d.attiva() ? 0 : 1);
    }
    EXPECT_EQ(esito_figlio(figlio, std::chrono::seconds(30)), 0);
    EXPECT_EQ(oggetti(db, "trigger"), 0);
    EXPECT_EQ(oggetti(db, "view"), 0);
}

// Il lavoro di ogni passo di un'istruzione ha un limite di tempo (in un figlio:
// senza il limite la ricerca non finirebbe mai).
TEST_F(CacheEsami, UnaRicercaSenzaFineSInterrompe) {
    fs::create_directories(cartella);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        globoscatti::cache_esami::connessione c(db, 0, 200);
        try {
            c.esegui("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
        } catch (const globoscatti::cache_esami::errore_sqlite& e) {
            ::_exit(e.codice == SQLITE_INTERRUPT ? 0 : 2);
        }
        ::_exit(1);
    }
    EXPECT_EQ(esito_figlio(figlio, std::chrono::seconds(20)), 0);
}

// Uno schema diverso sotto la stessa versione si rifà, come per una versione
// nuova: la cache resta accesa e non tiene nulla di prima.
TEST_F(CacheEsami, UnoSchemaDiversoSiRifa) {
    const std::vector<std::pair<const char*, const char*>> casi = {
        {"una colonna in più", "ALTER TABLE esami ADD COLUMN altro TEXT"},
        {"un indice in meno", "DROP INDEX esami_per_uso"},
        {"una tabella in più dal nome strano", "CREATE TABLE \"a\"\"b; DROP\"(x)"},
        {"esami come vista",
         "ALTER TABLE esami RENAME TO vecchi; CREATE VIEW esami AS SELECT * FROM vecchi"},
    };
    for (const auto& [cosa, modifica] : casi) {
        SCOPED_TRACE(cosa);
        fs::remove_all(cartella);
        {
            cache_esami c(cartella, regole());
            c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
        }
        const int tabelle = oggetti(db, "table");
        sql(db, modifica);
        {
            cache_esami c(cartella, regole());
            ASSERT_TRUE(c.attiva());
            EXPECT_FALSE(c.cerca("/foto/a.jpg", identita()));
            c.ricorda("/foto/b.jpg", identita(), con_posizione(3, 4));
        }
        EXPECT_EQ(oggetti(db, "table"), tabelle);
        EXPECT_EQ(oggetti(db, "view"), 0);
        cache_esami c(cartella, regole());
        EXPECT_TRUE(c.cerca("/foto/b.jpg", identita()));
    }
}

// Un esito che l'esame non potrebbe dare non si crede: non torna, e la sua riga
// si cancella, così il file si esamina di nuovo.
TEST_F(CacheEsami, UnEsitoNonCredibileNonVale) {
    using globoscatti::cache_esami::bit;
    const std::string fuori = std::to_string(bit(200.0));
    const std::string nan = std::to_string(bit(std::numeric_limits<double>::quiet_NaN()));
    const std::vector<std::pair<const char*, std::string>> casi = {
        {"anteprima enorme", "miniatura = X'FFD8FF' || zeroblob(3000000)"},
        {"anteprima che non è un JPEG", "miniatura = CAST('ciao' AS BLOB)"},
        {"posizione senza anteprima", "miniatura = X''"},
        {"anteprima senza posizione", "lat = NULL, lon = NULL"},
        {"data enorme", "data_dt = 9223372036854775807"},
        {"data negativa", "data_dt = -20230714180509"},
        {"31 febbraio", "data_dt = 20230231120000"},
        {"29 febbraio di un anno non bisestile", "data_dt = 20230229120000"},
        {"ora 24", "data_dt = 20230714240000"},
        {"testo della data lunghissimo", "data = printf('%.10000c', 'x')"},
        {"latitudine oltre 90", "lat = " + fuori},
        {"longitudine non un numero", "lon = " + nan},
        {"longitudine assente", "lon = NULL"},
    };
    for (const auto& [cosa, modifica] : casi) {
        SCOPED_TRACE(cosa);
        fs::remove_all(cartella);
        {
            cache_esami c(cartella, regole());
            c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
            c.ricorda("/foto/b.jpg", identita(), con_posizione(3, 4));
        }
        sql(db, "UPDATE esami SET " + modifica + " WHERE percorso = CAST('/foto/a.jpg' AS BLOB)");
        {
            cache_esami c(cartella, regole());
            EXPECT_FALSE(c.cerca("/foto/a.jpg", identita()));
            EXPECT_TRUE(c.cerca("/foto/b.jpg", identita()));
        }
        EXPECT_EQ(globoscatti::prova::percorsi_in_cache(db), std::set<fs::path>{"/foto/b.jpg"});
    }
    // Anche le date al limite del vero valgono.
    esito_ricordato estremi = con_posizione(-90, 180);
    estremi.data_dt = data_ora{2024, 2, 29, 23, 59, 59};
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/estremi.jpg", identita(), estremi);
    }
    cache_esami c(cartella, regole());
    confronta(estremi, c.cerca("/foto/estremi.jpg", identita()));
}

// An absolute XDG_CACHE_HOME wins; an empty or relative one is ignored in favour of .cache under
// HOME. With no absolute path from either, there is no folder at all.
TEST_F(CacheEsami, LaCartellaDellUtente) {
    struct caso {
        const char* xdg;   // nullptr: non impostata
        const char* casa;  // nullptr: non impostata
        std::optional<std::string> attesa;
    };
    const std::vector<caso> casi = {
        {"/var/cache/io", "/home/io", "/var/cache/io/globoscatti"},
        {nullptr, "/home/io", "/home/io/.cache/globoscatti"},
        {"", "/home/io", "/home/io/.cache/globoscatti"},
        {"relativa/cache", "/home/io", "/home/io/.cache/globoscatti"},
        {"/var/cache/io", nullptr, "/var/cache/io/globoscatti"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relativa", std::nullopt},
    };
    // The values are copied into strings because a later setenv or unsetenv may invalidate the
    // pointer returned by getenv.
    const std::string xdg_prima = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string casa_prima = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const caso& c : casi) {
        // nullptr removes the variable while "" sets it to empty: two different states for the
        // program, and both appear among the cases.
        c.xdg ? ::setenv("XDG_CACHE_HOME", c.xdg, 1) : ::unsetenv("XDG_CACHE_HOME");
        c.casa ? ::setenv("HOME", c.casa, 1) : ::unsetenv("HOME");
        const auto avuta = globoscatti::cache_esami::cartella_cache_utente();
        EXPECT_EQ(avuta ? std::optional<std::string>(avuta->string()) : std::nullopt, c.attesa)
            << (c.xdg ? c.xdg : "-") << " " << (c.casa ? c.casa : "-");
    }
    ::setenv("XDG_CACHE_HOME", xdg_prima.c_str(), 1);
    ::setenv("HOME", casa_prima.c_str(), 1);
}

// Ciò che la impedisce: la cache resta spenta, ogni chiamata non fa nulla, e
// non lancia nulla.
TEST_F(CacheEsami, UnaCacheInaccessibileSiSpegne) {
    struct caso {
        const char* cosa;
        std::function<void()> prepara;
    };
    const std::vector<caso> casi = {
        {"cartella che è un file", [&] { std::ofstream(cartella) << "x"; }},
        {"database che è una cartella", [&] { fs::create_directories(db); }},
        {"database che non è un database",
         [&] {
             fs::create_directories(cartella);
             std::ofstream(db) << std::string(8192, 'x');
             fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
         }},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        fs::remove_all(cartella);
        c.prepara();
        cache_esami cache(cartella, regole());
        EXPECT_FALSE(cache.attiva());
        cache.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
        EXPECT_FALSE(cache.cerca("/foto/a.jpg", identita()));
        cache.dimentica_assenti("/foto", {});
        cache.concludi();
    }
}

TEST_F(CacheEsami, UnDatabaseRovinatoSiRifa) {
    {
        cache_esami c(cartella, regole());
        // 50 thumbnails of 3,000 bytes spread the data over many pages, so there is enough in the
        // middle of the file to damage.
        for (int i = 0; i < 50; ++i)
            c.ricorda("/foto/" + std::to_string(i) + ".jpg", identita(), con_posizione(1, 2, std::string(3000, 'j')));
    }
    // Pagine dell'indice e dei dati sovrascritte a metà del file, intestazione intatta.
    {
        // Opening for both input and output keeps the content; output alone would truncate the
        // file.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);
        // Writing starts at 4096 and covers the size minus 8192, so the first and the last 4096
        // bytes stay as they were and the file keeps its length.
        const std::string sporco(fs::file_size(db) - 8192, '\x5A');
        f.write(sporco.data(), static_cast<std::streamsize>(sporco.size()));
    }
    {
        cache_esami c(cartella, regole());
        // The answers are not checked: these lookups are there to run into the damaged pages. What
        // matters is that nothing is thrown and that the cache is off afterwards.
        for (int i = 0; i < 50; ++i) c.cerca("/foto/" + std::to_string(i) + ".jpg", identita());
        c.ricorda("/foto/nuova.jpg", identita(), con_posizione(1, 2));
        EXPECT_FALSE(c.attiva());
    }
    // L'analisi dopo trova un database nuovo, che funziona.
    {
        cache_esami c(cartella, regole());
        // Being active shows that the damaged file has been replaced by now; the write and the
        // reopening below show that the new one keeps data.
        EXPECT_TRUE(c.attiva());
        c.ricorda("/foto/nuova.jpg", identita(), con_posizione(1, 2));
    }
    cache_esami c(cartella, regole());
    EXPECT_TRUE(c.cerca("/foto/nuova.jpg", identita()));
}

TEST_F(CacheEsami, UnBloccoLungoLaSpegne) {
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/a.jpg", identita(), con_posizione(1, 2));
    }
    // A second connection in the same process stands in for another program: SQLite makes the two
    // compete for the lock all the same.
    sqlite3* altra = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &altra), SQLITE_OK);
    // Un'altra analisi tiene la scrittura: si legge ancora, ma non si scrive.
    ASSERT_EQ(sqlite3_exec(altra, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        cache_esami c(cartella, regole());
        ASSERT_TRUE(c.attiva());
        EXPECT_TRUE(c.cerca("/foto/a.jpg", identita()));
        // The result is accepted, but its write must wait for the lock. After the 200 ms set in
        // regole, concludi gives up and the cache turns off.
        c.ricorda("/foto/b.jpg", identita(), con_posizione(1, 2));
        c.concludi();
        EXPECT_FALSE(c.attiva());
    }
    ASSERT_EQ(sqlite3_exec(altra, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Con il database tutto per sé (locking_mode esclusivo) neanche si apre.
    ASSERT_EQ(sqlite3_exec(altra, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    {
        cache_esami c(cartella, regole());
        EXPECT_FALSE(c.cerca("/foto/a.jpg", identita()));
        EXPECT_FALSE(c.attiva());
    }
    // Closing the connection releases the exclusive lock, which would otherwise outlive the
    // COMMIT.
    sqlite3_close(altra);
    // Liberato, tutto come prima: niente è andato perso.
    cache_esami c(cartella, regole());
    // A lock must not be mistaken for damage: the file is kept and a.jpg is still in it. b.jpg is
    // missing because its write never went through.
    EXPECT_TRUE(c.cerca("/foto/a.jpg", identita()));
    EXPECT_FALSE(c.cerca("/foto/b.jpg", identita()));
}

// Il disco pieno, simulato con il limite alla dimensione dei file del processo:
// le scritture falliscono, la cache si spegne senza cadere, e dopo funziona.
TEST_F(CacheEsami, UnDiscoPienoLaSpegne) {
    {
        cache_esami c(cartella, regole());
        c.ricorda("/foto/prima.jpg", identita(), con_posizione(1, 2));
    }
    // The size limit covers the whole process and an ordinary user cannot raise the hard limit
    // again, hence a child. The cache above is already closed, since a SQLite connection must not
    // be carried across fork.
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 256 KiB against 100 thumbnails of 20,000 bytes, about 2 MB. With SIGXFSZ ignored, a
        // write past the limit returns an error instead of killing the process.
        const rlimit limite{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limite);
        cache_esami c(cartella, regole());
        // Reading must work under the limit, otherwise a cache that never opened would pass for
        // one switched off by the failed writes.
        const bool aperta = c.attiva() && c.cerca("/foto/prima.jpg", identita()).has_value();
        for (int i = 0; i < 100; ++i)
            c.ricorda("/foto/" + std::to_string(i) + ".jpg", identita(), con_posizione(1, i, std::string(20000, 'j')));
        c.concludi();
        ::_exit(aperta && !c.attiva() ? 0 : 1);
    }
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    // False if a signal ended the child. The exit code is how the child reports its result,
    // because test failures recorded there do not reach the parent.
    ASSERT_TRUE(WIFEXITED(stato)) << "caduto";
    EXPECT_EQ(WEXITSTATUS(stato), 0);
    {
        // The parent has no limit, so the same database must accept writes again and still hold
        // the earlier result.
        cache_esami c(cartella, regole());
        ASSERT_TRUE(c.attiva());
        EXPECT_TRUE(c.cerca("/foto/prima.jpg", identita()));
        c.ricorda("/foto/dopo.jpg", identita(), con_posizione(3, 4));
    }
    cache_esami c(cartella, regole());
    EXPECT_TRUE(c.cerca("/foto/dopo.jpg", identita()));
}

// Su un disco che si riempie la cache smette di scrivere prima di toglierne
// l'ultimo margine: la pagina che viene dopo ci sta ancora.
TEST_F(CacheEsami, LasciaSpazioAllaPagina) {
    constexpr std::size_t DISCO = 8 << 20;
    disco_piccolo disco(lavoro / "disco", DISCO);
    if (!disco.montato()) GTEST_SKIP() << "montare un tmpfs non è permesso";
    std::ofstream(disco.dove / "zavorra") << std::string(3 << 20, 'z');
    {
        cache_esami c(disco.dove / "cache", regole());
        for (int i = 0; i < 1500; ++i)
            c.ricorda("/foto/" + std::to_string(i) + ".jpg", identita(), con_posizione(1, 2, std::string(5000, 'j')));
        c.concludi();
    }
    EXPECT_GE(disco.libero(), DISCO / 100 * 4);
    std::ofstream pagina(disco.dove / "pagina.html");
    pagina << std::string(DISCO / 100 * 3, 'p');
    pagina.close();
    EXPECT_TRUE(pagina.good());
    cache_esami c(disco.dove / "cache", regole());
    EXPECT_TRUE(c.cerca("/foto/0.jpg", identita()));
}

// Le scritture vanno nel database su un thread della cache. Se quel thread
// resta indietro (qui un'altra connessione tiene la scrittura, entro
// l'attesa), chi ricorda si ferma dopo pochi gruppi invece di tenerli tutti in
// memoria; liberato il database, c'è tutto ciò che era stato ricordato, anche
// senza concludi (lo fa il distruttore).
TEST_F(CacheEsami, UnoScrittoreIndietroFermaChiRicordaENonPerdeNulla) {
    cache_esami(cartella, regole()).concludi();  // il database con le sue tabelle
    regole_cache paziente = regole();
    paziente.attesa_blocco_ms = 600'000;
    sqlite3* altra = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &altra), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(altra, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    constexpr int TANTI = 5000;
    auto percorso = [](int i) { return "/foto/" + std::to_string(i) + ".jpg"; };
    std::optional<cache_esami> c(std::in_place, cartella, paziente);
    std::atomic<int> ricordati{0};
    std::thread chi_ricorda([&] {
        for (int i = 0; i < TANTI; ++i, ++ricordati) c->ricorda(percorso(i), identita(), con_posizione(1, i * 0.01));
    });
    // Fermo quando non avanza più.
    int visti = -1;
    while (ricordati != visti) {
        visti = ricordati;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(visti, TANTI / 2);
    EXPECT_EQ(sqlite3_exec(altra, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(altra);
    chi_ricorda.join();
    c.reset();
    const std::set<fs::path> nel_database = globoscatti::prova::percorsi_in_cache(db);
    ASSERT_EQ(nel_database.size(), std::size_t(TANTI));
    cache_esami dopo(cartella, regole());
    for (int i : {0, TANTI / 2, TANTI - 1}) confronta(con_posizione(1, i * 0.01), dopo.cerca(percorso(i), identita()));
}

// Lo scrittore si ferma a metà analisi: la cache si spegne prima di concludi,
// chi ricorda non aspetta per sempre un posto nella coda, e il database resta
// com'era. In un processo figlio, con un allarme per chi resta appeso.
TEST_F(CacheEsami, UnoScrittoreFermatoAMetaSpegneLaCache) {
    struct caso {
        const char* cosa;
        std::function<void()> guasta;  // nel figlio
    };
    const std::vector<caso> casi = {
        {"un'altra connessione scrive oltre l'attesa",
         [&] {
             // Left open on purpose: the lock lasts until the child exits. Exit code 2 tells a
             // setup that failed apart from a failed check, which gives 1.
             sqlite3* altra = nullptr;
             if (sqlite3_open(db.c_str(), &altra) != SQLITE_OK ||
                 sqlite3_exec(altra, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                 ::_exit(2);
         }},
        {"disco pieno",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             // About 13 thumbnails of 20,000 bytes fit in 256 KiB, so the failure comes early
             // among the 5,000 planned.
             const rlimit limite{256 * 1024, 256 * 1024};
             ::setrlimit(RLIMIT_FSIZE, &limite);
         }},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        fs::remove_all(cartella);
        {
            cache_esami prima(cartella, regole());
            prima.ricorda("/foto/prima.jpg", identita(), con_posizione(1, 2));
        }
        const pid_t figlio = ::fork();
        ASSERT_GE(figlio, 0);
        if (figlio == 0) {
            ::alarm(static_cast<unsigned>(globoscatti::prova::LIMITE_ATTESA.count()));
            // The obstacle comes before the cache opens, yet opening and reading must still
            // succeed: only the writing is to fail.
            c.guasta();
            cache_esami cache(cartella, regole());
            const bool aperta = cache.attiva() && cache.cerca("/foto/prima.jpg", identita()).has_value();
            constexpr int TANTI = 5000;
            int ricordati = 0;
            // The loop leaves as soon as the cache turns off. Reaching 5,000 would mean that the
            // stopped writer was noticed too late, or not at all.
            for (; ricordati < TANTI && cache.attiva(); ++ricordati)
                cache.ricorda("/foto/" + std::to_string(ricordati) + ".jpg", identita(),
                              con_posizione(1, ricordati, std::string(20000, 'j')));
            // Once off, the cache gives nothing even for prima.jpg, which is still in the
            // database.
            const bool spenta = !cache.attiva() && !cache.cerca("/foto/prima.jpg", identita());
            cache.concludi();
            ::_exit(aperta && ricordati < TANTI && spenta ? 0 : 1);
        }
        int stato = 0;
        ::waitpid(figlio, &stato, 0);
        // A child stuck in ricorda or concludi is ended by SIGALRM, so it has not exited normally
        // and the message shows the signal.
        ASSERT_TRUE(WIFEXITED(stato)) << "caduto o appeso, segnale " << WTERMSIG(stato);
        EXPECT_EQ(WEXITSTATUS(stato), 0);
        // The exact set also shows that a group of writes that fails partway leaves none of its
        // rows behind.
        EXPECT_EQ(globoscatti::prova::percorsi_in_cache(db), std::set<fs::path>{"/foto/prima.jpg"});
    }
}

TEST_F(CacheEsami, DueCacheInsiemeSulloStessoFile) {
    cache_esami a(cartella, regole());
    cache_esami b(cartella, regole());
    ASSERT_TRUE(a.attiva());
    ASSERT_TRUE(b.attiva());
    // Più di un gruppo di scritture ciascuna, alternate.
    for (int i = 0; i < 600; ++i) {
        a.ricorda("/a/" + std::to_string(i) + ".jpg", identita(), con_posizione(1, i * 0.1));
        b.ricorda("/b/" + std::to_string(i) + ".jpg", identita(), con_posizione(2, i * 0.1));
    }
    a.concludi();
    b.concludi();
    cache_esami c(cartella, regole());
    for (int i = 0; i < 600; ++i) {
        confronta(con_posizione(1, i * 0.1), c.cerca("/a/" + std::to_string(i) + ".jpg", identita()));
        confronta(con_posizione(2, i * 0.1), c.cerca("/b/" + std::to_string(i) + ".jpg", identita()));
    }
}

TEST_F(CacheEsami, UnProcessoUccisoLasciaUnaCacheUsabile) {
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        // Scrive senza fine, finché non lo si uccide nel mezzo di una scrittura
        // (o finché, se il padre non c'è più, non lo ferma l'allarme, che
        // suona dopo il limite dell'attesa del padre).
        ::alarm(static_cast<unsigned>(globoscatti::prova::LIMITE_ATTESA.count()) + 30);
        cache_esami c(cartella, regole());
        for (int i = 0;; ++i)
            c.ricorda("/foto/" + std::to_string(i) + ".jpg", identita(), con_posizione(1, i * 0.001, std::string(20000, 'j')));
    }
    // Aspetta che almeno un gruppo sia scritto, poi lo uccide.
    EXPECT_TRUE(globoscatti::prova::attendi_che([&] { return !globoscatti::prova::percorsi_in_cache(db).empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(::kill(figlio, SIGKILL), 0);
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    cache_esami c(cartella, regole());
    ASSERT_TRUE(c.attiva());
    confronta(con_posizione(1, 0, std::string(20000, 'j')), c.cerca("/foto/0.jpg", identita()));
    c.ricorda("/foto/dopo.jpg", identita(), con_posizione(3, 4));
    c.concludi();
    cache_esami d(cartella, regole());
    EXPECT_TRUE(d.cerca("/foto/dopo.jpg", identita()));
}

}  // namespace
