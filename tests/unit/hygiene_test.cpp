// Memory hygiene: a line run a thousand times gives back every cell it made.
//
// Each program is run once to warm up (so the words it interns, the
// procedures it defines, the trees cached on procedure bodies and the last
// error message kept by pendingError are already counted), then 1000 more
// times as typed lines; `nodi` must then report the same in-use count as
// after the warm-up, and every run must print what the warm-up printed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/interpreter.h"
#include "core/node.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::run;

// The in-use count as `nodi` reports it.
long inUse() {
    // Takes the first element of what nodi outputs and reads it as a decimal number; text that
    // does not start with a number would give 0. The measuring line is the same before and after
    // the runs, so whatever it uses itself weighs equally in both counts.
    std::string out = run("stampa pri nodi");
    return std::strtol(out.c_str(), nullptr, 10);
}

// One row of the table. The last two members have defaults, so a row that reads no input and needs
// no undoing stops at expected. Setup belongs to the state before the warm-up, while input and
// after are repeated with each run.
struct Program {
    const char* what;
    std::vector<std::string> setup;      // lines run once, before the warm-up
    std::string line;                    // the line run 1001 times
    std::string expected;                // what each run prints
    std::vector<std::string> input = {}; // lines it reads, given again for each run
    std::string after = {};              // a line run after each run, to undo it
};

// A scratch directory for the file-stream programs, removed at the end.
const std::string& scratch() {
    // The path lives in a plain array: the exit handler runs after the
    // program's strings are destroyed.
    static char pattern[] = "/tmp/brivel-hygiene-XXXXXX";
    // The initializer runs at the first call only, so the file programs share one directory.
    // mkdtemp replaces the X characters inside pattern itself, and from then on the array holds
    // the real path that the exit handler needs.
    static std::string dir = [] {
        if (!::mkdtemp(pattern)) std::abort();
        // atexit takes a plain function pointer, so the lambda captures nothing; it can still
        // reach pattern because that array is static.
        std::atexit([] {
            // sizeof pattern already includes the closing null, and "/dati.txt" adds 9 characters,
            // so the 16 extra bytes are enough.
            char file[sizeof pattern + 16];
            std::snprintf(file, sizeof file, "%s/dati.txt", pattern);
            // The file goes first, since rmdir removes only an empty directory.
            std::remove(file);
            ::rmdir(pattern);
        });
        return std::string(pattern);
    }();
    return dir;
}

// Builds the table. A new row must leave the same amount behind after each run: a variable may
// keep its last value, as k does in the ripeti row, but nothing may pile up from run to run. What
// a run defines or opens is therefore replaced, cancelled or closed, either in the line itself or
// in after.
std::vector<Program> programs() {
    // The leading quote makes the path a Logo word. It has no closing quote, so the lines below
    // put a space after it wherever more text follows.
    std::string file = "\"" + scratch() + "/dati.txt";
    // Expected texts follow from the inputs. In the first row (opz 3) leaves b to its default 3 *
    // 2 = 6 and r empty, giving [3 6 []], while (opz 4 5 6 7) gathers the rest as [6 7]. prova 0
    // fails in the division, so it outputs 4, the first element of errore, while prova 4 outputs 1
    // / 4 = 0.25. getta 20 calls itself down to n = 0 and throws [0 0] from there. In the pausa
    // row the input line continua 7 supplies the 7 that stampa prints.
    return {
        {"optional, rest and default inputs",
         {"definisci \"opz [[a [b :a * 2] [r] 2] [riporta (lista :a :b :r)]]"},
         "mostra (lista opz 1 2 (opz 3) (opz 4 5 6 7))",
         "[[1 2 []] [3 6 []] [4 5 [6 7]]]\n"},
        {"non-tail recursion",
         {"definisci \"ric [[n] [se :n = 0 [riporta 0]] [riporta 1 + ric :n - 1]]"},
         "stampa ric 60",
         "60\n"},
        {"tail recursion",
         {"definisci \"coda [[n a] [se :n = 0 [riporta :a]] [riporta coda :n - 1 :a + 1]]"},
         "stampa coda 300 0",
         "300\n"},
        {"stop inside a loop inside a procedure",
         {"definisci \"ferma [[] [ripeti 10 [se iterazioni = 3 [stop]]]]"},
         "ferma",
         ""},
        {"local variables",
         {"definisci \"loc [[x] [locale \"y as \"y :x * 2] [riporta :y]]"},
         "stampa loc 21",
         "42\n"},
        {"error caught with acchiappa \"errore",
         {},
         "acchiappa \"errore [stampa 1 / 0] mostra errore",
         "[4 [/ non vuole 0  come argomento] [] []]\n"},
        {"error caught inside a procedure",
         {"definisci \"prova [[x] [acchiappa \"errore [riporta 1 / :x]] [riporta pri errore]]"},
         "stampa prova 0 stampa prova 4",
         "4\n0.25\n"},
        {"errore after a catch",
         {},
         "acchiappa \"errore [pri []] mostra errore",
         "[7 [pri non vuole [] come argomento] [] []]\n"},
        {"uncaught error at top level", {}, "stampa 1 / 0", "/ non vuole 0  come argomento\n"},
        {"uncaught error inside a procedure",
         {"definisci \"rotta [[x] [stampa :x + \"a]]"},
         "rotta 5",
         "+ non vuole a come argomento in rotta\n[stampa :x + \"a]\n"},
        {"undefined procedure", {}, "nonesisteaffatto 3", "Non so come fare  nonesisteaffatto\n"},
        {"lancia caught with a value",
         {},
         "mostra acchiappa \"tag [(lancia \"tag [1 2 3])]",
         "[1 2 3]\n"},
        {"lancia through procedures",
         {"definisci \"getta [[n] [se :n = 0 [(lancia \"su lista :n :n)]] [getta :n - 1]]"},
         "mostra acchiappa \"su [getta 20]",
         "[0 0]\n"},
        {"lancia without a catcher",
         {},
         "lancia \"nessuno",
         "non ho trovato l'etichetta per Acchiappa nessuno\n"},
        {"lancia \"errore caught",
         {},
         "acchiappa \"errore [(lancia \"errore \"valore)] mostra errore",
         "[21 [valore] [] []]\n"},
        {".defmacro", {".defmacro \"mm [[x] [riporta lista \"stampa :x]]"}, "mm [a b]", "a b\n"},
        {".macro read from lines", {}, "mac2 3", "3\n"},
        {"applica with a word", {}, "stampa applica \"somma [1 2 3]", "6\n"},
        {"applica with a ? template", {}, "stampa applica [? * ?2] [6 7]", "42\n"},
        {"applica with a named template", {}, "stampa applica [[x y] :x + :y] [1 2]", "3\n"},
        {"applica with a procedure template",
         {},
         "stampa applica [[x] [riporta :x * 2]] [4]",
         "8\n"},
        {"applica outputting nothing", {}, "applica [stampa ?] [ciao]", "ciao\n"},
        {"applica of an error", {}, "applica \"nonesiste [1]", "Non so come fare  nonesiste\n"},
        {"risultatoesegui",
         {},
         "mostra risultatoesegui [somma 1 2] mostra risultatoesegui [as \"z 1]",
         "[3]\n[]\n"},
        {"esegui and sealtrimenti",
         {},
         "esegui [sealtrimenti 1 = 1 [mostra [a]] [mostra [b]]]",
         "[a]\n"},
        {"arrays",
         {},
         "as \"v vettore 5 as \"w (vettore 3 0) aselem 2 :v [x y] .aselemento 0 :w :v "
         "mostra elemento 2 :v mostra :w as \"v [] as \"w []",
         "[x y]\n{{[] [x y] [] [] []} [] []}\n"},
        {"array element errors",
         {},
         "as \"v vettore 3 elemento 7 :v as \"v []",
         "elemento non vuole 7  come argomento\n"},
        {"property lists",
         {},
         "asprop \"pl \"a 1 asprop \"pl \"b [2 3] mostra listaprop \"pl togliprop \"pl \"a "
         "togliprop \"pl \"b mostra prop \"pl \"a",
         "[b [2 3] a 1]\n[]\n"},
        {"words",
         {},
         "mostra (lista parola \"ab \"cd menpri \"abcd sottostringa \"bc \"abcd formato 3.14159 7 "
         "2 "
         "formato 12.5 -1 \"|x=%g|)",
         "[abcd bcd vero    3.14 x=12.5\n]\n"},
        {"formato errors", {}, "formato 1 -1 \"%d", "formato non vuole %d  come argomento\n"},
        {"lists",
         {},
         "mostra (lista frase [a b] \"c inpri 1 [2] inult 3 [4] menult [1 2 3] conta [1 2])",
         "[[a b c] [1 2] [4 3] [1 2] 2]\n"},
        {"file stream written and read",
         {},
         "apriscrittura " + file + " scrivisu " + file +
             " stampa [uno [due]] scrivi \"tre "
             "scrivisu [] chiudi " +
             file + " aprilettura " + file + " leggida " + file +
             " mostra leggilista mostra leggiparola leggida [] chiudi " + file,
         "[uno [due]]\ntre\n"},
        {"file stream error",
         {},
         "aprilettura \"/nonexistent/dir/file.txt",
         "Errore nel file system Non posso aprire tale file\n"},
        {"turtle moves",
         {},
         "avanti 10 destra 45 indietro 5 sinistra 45 tana mostra pos",
         "[0 0]\n"},
        {"turtle labels", {}, "etichetta \"ciao etichetta [a b]", ""},
        {"turtle error", {}, "avanti \"x", "avanti non vuole x come argomento\n"},
        {"ripeti inside the line", {}, "ripeti 10 [as \"k (lista iterazioni \"a)]", ""},
        {"a list built and dropped",
         {},
         "as \"l [] ripeti 300 [as \"l inpri iterazioni :l] stampa conta :l as \"l []",
         "300\n"},
        {"errors caught inside ripeti",
         {},
         "ripeti 3 [acchiappa \"errore [pri []]] mostra errore",
         "[7 [pri non vuole [] come argomento] [] []]\n"},
        {"error while inputs are gathered",
         {},
         "stampa (lista 1 2 pri [] 3)",
         "pri non vuole [] come argomento\n"},
        {"riporta out of a loop inside esegui",
         {"definisci \"esce [[] [ripeti 5 [esegui [se iterazioni = 2 [riporta iterazioni]]]]]"},
         "stampa esce",
         "2\n"},
        {"error inside a macro's expansion",
         {".defmacro \"mrotto [[] [riporta [stampa 1 / 0]]]"},
         "mrotto",
         "/ non vuole 0  come argomento\n"},
        {"a procedure redefined by each run",
         {"definisci \"ridef [[x] [riporta :x]]"},
         "definisci \"ridef [[x] [riporta :x + 1]] stampa ridef 1",
         "2\n"},
        {"per reading its body",
         {},
         "per ridef2 :x",
         "ridef2 definita\n",
         {"riporta :x * 3", "fine"},
         "cancella \"ridef2"},
        {"pausa and continua",
         {},
         "stampa pausa",
         "Vado in pausa\x85"
         "\n7\n",
         {"continua 7"}},
        {"copiadef, testo and cancella",
         {"definisci \"orig [[x] [riporta :x]]"},
         "copiadef \"copia \"orig mostra testo \"copia cancella \"copia",
         "[[x] [riporta :x]]\n"},
        {"escaped characters",
         {},
         "mostra parola \"a\\ b \"c mostra membro \"c \"abcd",
         "a bc\ncd\n"},
        {"file stream read to its end",
         {"apriscrittura " + file + " scrivisu " + file + " scrivi \"ab scrivisu [] chiudi " +
          file},
         "aprilettura " + file + " leggida " + file +
             " mostra (lista leggicar leggicar leggicar "
             "finefile?) leggida [] chiudi " +
             file,
         "[a b [] vero]\n"},
        {"pen and moves", {}, "pennagiu avanti 20 destra 90 avanti 20 sulapenna tana pulisci", ""},
    };
}

// Runs the table row by row: setup, one warm-up run checked against the expected text, the
// baseline count, 1000 more runs, then the count again. The checks are EXPECTs, so a row that
// fails does not keep the later ones from running.
TEST(Hygiene, EveryLineGivesBackItsCells) {
    // The front end is shared with run(): lines put into fe.lines are what the interpreter reads
    // when a program asks for input.
    test::TestFrontEnd& fe = test::interpreter();
    // The drawing exists from the start, as every front end makes it.
    if (!vm.graphics->SurfaceBitmap) initGraphics();
    // Definitions read from the input lines, as `per` and `.macro` do.
    fe.lines = {"se :n > 0 [riporta (lista \"stampa :n)]", "riporta []", "fine"};
    // Takes its body from the three lines above, up to fine. For mac2 3 the input is over 0, so
    // the macro returns [stampa 3], and running that prints the 3 its row expects. It is defined
    // here, once, because the row itself supplies no input lines.
    run(".macro mac2 :n");
    // pendingError keeps the last message alive: warm up with an error.
    run("stampa 1 / 0");
    for (const Program& p : programs()) {
        // The output of setup lines is not looked at; a definition that failed shows up as a wrong
        // first run.
        for (const std::string& s : p.setup)
            run(s);
        // Replaces whatever an earlier program left unread. A row without input empties the list,
        // so it cannot read lines meant for another.
        fe.lines.assign(p.input.begin(), p.input.end());
        std::string first = run(p.line);
        EXPECT_EQ(first, p.expected) << p.what;
        // The undoing line runs before the baseline is taken, because the final count also follows
        // one; otherwise the per row would be measured once with ridef2 defined and once without.
        if (!p.after.empty()) run(p.after);
        // Taken after the warm-up, so words, cached trees and the kept error message that the
        // first run added are not mistaken for a loss.
        long before = inUse();
        bool same = true;
        // Only the first differing output is kept, so a row that goes wrong gives one message
        // instead of up to 1000.
        std::string differing;
        for (int i = 0; i < 1000; ++i) {
            // The previous run used up its input, so the lines are given again before each run.
            fe.lines.assign(p.input.begin(), p.input.end());
            std::string out = run(p.line);
            // The output was saved before this, so what the undoing line prints takes no part in
            // the comparison.
            if (!p.after.empty()) run(p.after);
            if (out != first && same) {
                same = false;
                differing = out;
            }
        }
        long after = inUse();
        // The counts must be equal, with no allowance: one cell lost per run would show as 1000,
        // and a single cell lost in just one of the runs fails too. A count that has gone down is
        // also an error.
        EXPECT_EQ(after, before) << p.what << ": " << p.line;
        EXPECT_TRUE(same) << p.what << ": first run printed\n"
                          << first << "a later run\n"
                          << differing;
    }
}

} // namespace
} // namespace brivel
