/*
 * Parses an HTML fragment in one forward pass and returns its elements, in the order they open,
 * with the first broken rule if there is one. The text must first pass the UTF-8 check; then the
 * main loop alternates between text and tags, with a stack of open elements deciding where text
 * belongs. The parsing steps share one position: each starts there and leaves it just past what it
 * accepted. A step that fails records the defect and returns false, which ends the parse.
 */
#include "verifica_html.hpp"

#include <cstdint>
#include <map>

#include "testo/utf8.hpp"

namespace globoscatti::fuzz {

namespace {

// Expects a valid code point, since surrogates and values above 0x10FFFF are not checked here. For
// example, 0xB7 takes the second branch and becomes the bytes C2 B7.
void in_utf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Only lowercase counts, so <DIV> reads as an empty name, and a digit ends a name.
bool lettera(char c) { return c >= 'a' && c <= 'z'; }
bool cifra(char c) { return c >= '0' && c <= '9'; }
bool esadecimale(char c) { return cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct analizzatore {
    std::string_view t;
    // The sets and the text are referenced, not copied, so they must outlive the parser.
    const std::set<std::string>& ammessi;
    const std::set<std::string>& vuoti;
    const std::set<std::string>& attributi_ammessi;
    std::size_t pos = 0;
    esito_html esito;

    bool sbaglia(const std::string& motivo) {
        // Only the first defect is kept, with the position reached at that moment. The result is
        // always false, so a caller can report and give up in one return.
        if (esito.difetto.empty()) esito.difetto = motivo + " (posizione " + std::to_string(pos) + ")";
        return false;
    }

    std::string nome() {
        const std::size_t inizio = pos;
        while (pos < t.size() && (lettera(t[pos]) || (pos > inizio && t[pos] == '-'))) ++pos;
        return std::string(t.substr(inizio, pos - inizio));
    }

    // Un riferimento a carattere che comincia a `pos` (sul "&"), decodificato in `out`.
    bool riferimento(std::string& out) {
        // std::less<> lets the map be searched with a string_view without building a string.
        static const std::map<std::string, std::uint32_t, std::less<>> nomi = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"middot", 0xB7}};
        const std::size_t fine = t.find(';', pos);
        // At most 9 characters may stand between "&" and ";". This also keeps the number below
        // from overflowing: seven hex digits after "#x", or eight decimal ones after "#", fit in
        // 32 bits.
        if (fine == std::string_view::npos || fine - pos > 10) return sbaglia("\"&\" fuori da un riferimento");
        const std::string_view corpo = t.substr(pos + 1, fine - pos - 1);
        std::uint32_t cp = 0;
        if (corpo.size() >= 2 && corpo[0] == '#') {
            const bool hex = corpo[1] == 'x' || corpo[1] == 'X';
            const std::string_view cifre = corpo.substr(hex ? 2 : 1);
            if (cifre.empty()) return sbaglia("riferimento numerico senza cifre");
            for (char c : cifre) {
                if (hex ? !esadecimale(c) : !cifra(c)) return sbaglia("riferimento numerico non valido");
                // Or-ing with 0x20 folds A-F onto a-f. For "&#xB7;" the value goes 11, then 11 *
                // 16 + 7 = 183.
                cp = cp * (hex ? 16 : 10) +
                     static_cast<std::uint32_t>(cifra(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            }
            // Zero, surrogates and values beyond Unicode are refused before encoding.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return sbaglia("riferimento a un carattere impossibile");
        } else {
            auto it = nomi.find(corpo);
            if (it == nomi.end()) return sbaglia("riferimento con nome sconosciuto");
            cp = it->second;
        }
        in_utf8(cp, out);
        pos = fine + 1;
        return true;
    }

    // Testo fino al prossimo "<" (o alla fine), nel testo diretto di `dove`.
    bool testo(std::string& dove) {
        while (pos < t.size() && t[pos] != '<') {
            const char c = t[pos];
            if (c == '&') {
                if (!riferimento(dove)) return false;
                continue;
            }
            // Stricter than HTML, which allows these characters in text: here they must arrive as
            // references, so a missed escape shows up as a defect.
            if (c == '>' || c == '"' || c == '\'') return sbaglia(std::string("\"") + c + "\" nel testo");
            dove += c;
            ++pos;
        }
        return true;
    }

    bool valore_attributo(std::string& out) {
        // The opening quote is already consumed. An apostrophe is accepted because double quotes
        // delimit the value.
        while (pos < t.size() && t[pos] != '"') {
            const char c = t[pos];
            if (c == '<' || c == '>') return sbaglia(std::string("\"") + c + "\" in un attributo");
            if (c == '&') {
                if (!riferimento(out)) return false;
                continue;
            }
            out += c;
            ++pos;
        }
        if (pos >= t.size()) return sbaglia("attributo senza virgolette di chiusura");
        ++pos;
        return true;
    }

    // Un tag di apertura da `pos` (sul "<"); vero se si chiude da sé.
    bool apertura(elemento_html& e, bool& chiuso) {
        // The return value tells success; whether the tag closed itself goes into the second
        // output argument.
        ++pos;
        e.nome = nome();
        if (!ammessi.count(e.nome)) return sbaglia("elemento non ammesso: \"" + e.nome + "\"");
        for (;;) {
            // Remembering the position before the blanks shows whether there were any:
            // id="a"class="b" is refused, while ">" or "/>" may follow a value directly.
            const std::size_t prima = pos;
            while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\n')) ++pos;
            if (pos >= t.size()) return sbaglia("tag non chiuso");
            if (t[pos] == '>') {
                ++pos;
                chiuso = false;
                break;
            }
            if (t.substr(pos, 2) == "/>") {
                pos += 2;
                chiuso = true;
                break;
            }
            if (pos == prima) return sbaglia("attributi non separati");
            const std::string attributo = nome();
            if (!attributi_ammessi.count(attributo)) return sbaglia("attributo non ammesso: \"" + attributo + "\"");
            for (const auto& [n, v] : e.attributi)
                if (n == attributo) return sbaglia("attributo ripetuto: " + attributo);
            if (t.substr(pos, 2) != "=\"") return sbaglia("attributo senza =\"");
            pos += 2;
            std::string valore;
            if (!valore_attributo(valore)) return false;
            e.attributi.emplace_back(attributo, std::move(valore));
        }
        // The form must match the element's kind both ways: with img as a void element, <img> and
        // <div/> are both defects.
        if (chiuso != (vuoti.count(e.nome) > 0))
            return sbaglia(chiuso ? "\"/>\" su un elemento non vuoto" : "elemento vuoto senza \"/>\"");
        return true;
    }

    void esegui() {
        // Indices are stored because adding an element can reallocate the vector and invalidate
        // pointers.
        std::vector<std::size_t> aperti;  // posizioni in esito.elementi
        std::string fuori;                // testo fuori da ogni elemento
        for (;;) {
            // Taken again on each round, as the reference may dangle once an element is added. In
            // <div>a<span>b</span>c</div> the div collects "ac" and the span "b".
            std::string& dove = aperti.empty() ? fuori : esito.elementi[aperti.back()].testo;
            if (!testo(dove) || pos >= t.size()) break;
            if (t.substr(pos, 2) == "</") {
                pos += 2;
                const std::string n = nome();
                // Only the innermost open element may be closed, so crossed tags fail here.
                if (aperti.empty() || esito.elementi[aperti.back()].nome != n)
                    return (void)sbaglia("chiusura senza apertura: \"" + n + "\"");
                if (pos >= t.size() || t[pos] != '>') return (void)sbaglia("tag di chiusura malformato");
                ++pos;
                aperti.pop_back();
                continue;
            }
            elemento_html e;
            bool chiuso = false;
            if (!apertura(e, chiuso)) return;
            esito.elementi.push_back(std::move(e));
            if (chiuso) continue;
            // Style content is raw text: references are not decoded, and quotes and ">" are
            // allowed. Its closing tag is consumed here, so it never enters the stack.
            if (esito.elementi.back().nome == "style") {
                const std::size_t fine = t.find("</style>", pos);
                if (fine == std::string_view::npos) return (void)sbaglia("style non chiuso");
                const std::string_view css = t.substr(pos, fine - pos);
                if (css.find('<') != std::string_view::npos) return (void)sbaglia("\"<\" dentro lo stile");
                esito.elementi.back().testo = std::string(css);
                pos = fine + 8;
                continue;
            }
            aperti.push_back(esito.elementi.size() - 1);
        }
        // The loop also ends on a defect in the text, so these final checks run only when none is
        // recorded. Spaces and newlines outside elements are tolerated.
        if (esito.difetto.empty() && !aperti.empty()) sbaglia("elemento non chiuso: " + esito.elementi[aperti.back()].nome);
        if (esito.difetto.empty() && fuori.find_first_not_of(" \n") != std::string::npos)
            sbaglia("testo fuori dagli elementi");
    }
};

}  // namespace

esito_html verifica_html(std::string_view html, const std::set<std::string>& elementi_ammessi,
                         const std::set<std::string>& vuoti, const std::set<std::string>& attributi_ammessi) {
    analizzatore a{html, elementi_ammessi, vuoti, attributi_ammessi, 0, {}};
    // A difference from the repaired text rejects the input before parsing, leaving the element
    // list empty.
    if (testo::utf8_valido(html) != html) {
        a.esito.difetto = "UTF-8 non valido";
        return a.esito;
    }
    a.esegui();
    return a.esito;
}

}  // namespace globoscatti::fuzz
