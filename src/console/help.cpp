// The command reference: the user's summary of the script language, section by
// section, and the X-ray tube wavelengths known to the diffraction block.
#include "console/help.h"

#include <iostream>
#include <string>

#include "base/elements.h"

namespace {

// Indent of each entry line; section headings get two tabs and the title none.
const std::string tab3 = "\t\t\t";

// A heading and its entry lines, printed in the order written; an empty entry prints as a line
// that holds only the indent and so separates the notes marked "*".
struct Section {
  const char* heading;
  // The array behind each braced list lives as long as the initializer_list member it initialises,
  // so the entries of this namespace-scope table stay valid for the whole program.
  std::initializer_list<const char*> entries;
};

// clang-format off
const Section sections[] = {
    {"1)general applications: ", {
        "avepdh - start avepdh block: the average of histogram files",
        "break - end the current loop pass when the last grain block had numOfatomsTest yes and an earlier grain had its number of atoms",
        "breakIfSNA (no|yes) - with yes the same as break",
        "cast2int ${math_variable}- conversion floating point number to integer",
        "clearSNA - forget the numbers of atoms that numOfatomsTest compares with",
        "diff - start diffraction block",
        "end - the end of any block",
        "endfor - the end of for block; optional statement, if not given the 'end' must be used to finish a block",
        "exit - end the script here; the lines after it are neither checked nor run. Not inside a loop or a block",
        "for <iterVar>=<from>(:<step>):<to> - start the 'for' block; range must be given by integer numbers, step is optional, if not given 1 is assumed",
        "for <iterVar>=${var}(:${var}):${var} - as above but range is given by variables; a number is cut to its whole part (2.7 gives 2), a text or a number beyond int stops the run",
        "gr - start g(r) block",
        "grain - start grain block",
        "mergepdh - start mergepdh block: histogram files merged with size weights",
        "pdh - start pdh block",
        "print val0 val1 ${var} ... - print any number of values or strings",
        "printvars - print all variables",
        "system command - execute command by the operating system",
        "<numericalVariable>=<math expression> - definition of numerical(double) type variable or expression",
        "<stringVariable>=\"string of characters\" - definition of string type variable",
        "${<math/string variable>} - call the math/string variable",
    }},
    {"2)grain block: ", {
        "atom <atomName> - atom name of monolattice",
        "atoms <atomName> <atomName> - atom names of binary lattice",
        "charge <atomName> <value> - charge of an atom type; selects the LAMMPS charge style",
        "buildstyle (md|brav) - not supported: the grain block refuses it when it runs",
        "comment <text> - a comment line in the header of *.ndl and saveHeader files",
        "csh - start subblock of core-shell paramters. See the csh block below",
        "disperse (*|atomName) <value>",
        "disloc (dumbell|intdef) uniform from to prob (x|y|z)? - insert dislocations/defects inside hollow sphere; if dumbell then (x|y|z) selects an insertion plane, else ignored",
        "geometry (sphere|cube|cylinder) - select the shape of a grain",
        "geometry (cubic|oct|dod) <value> - select the shape of a grain based on supersphere for a given p parameter",
        "geometry poly <value>{6} - select supersphere polyhedral shape of grain for parametrs: p, q1, q2, a, b, c",
        "hcpabc <abcABC> - custom sequence of ABC layers. It works only if struct is set to hcp. See the notes (*) at the end of this section",
        "hcpabc (uniform|normal|lognormal) <value> <value> (ab|abc|abac|abcacb|random) - random number of layers sequences (ab|abc|...) or layers (a|b|c) ",
        "hcpu <value> - shift of the second sublattice along z, in layer distances",
        "hcpcs (circle|hex|rhomb) - shape of the layers, default: circle",
        "hcpfillup (AB|ABC|ABAC|ABCACB) (<layers>)? - hcp filling of perfect hexagonal structure. It works only if struct is set hcp; geometry cylinder needs the number of layers",
        "hcpsl (no|yes)? - enable sublattice for monoatomic grain; hcpsl is always on for biatomic lattices",
        "hcpsurfA (yes|no|H)",
        "insfault random <value> - insert stacking faults for hcp at random place(s) with a number given by <value>",
        "lmpstyle (atomic|charge) - atom style of the LAMMPS file (*.lmp), default: atomic",
        "lp (<value>|var)  - lattice parameter in Angs",
        "lp (uniform|normal|lognormal) <arg0> <arg1> - lattice parameter based on respective distribution, where:",
        "                               |  arg0  | arg1   |",
        "                       uniform |  from  |   to   |",
        "                       normal  |  mean  |  std   |",
        "                    lognormal  |  mean  |  std   |",
        "mass <atom type number 1..9> <value> - mass of an atom type in the LAMMPS file",
        "numOfatomsTest (no|yes) - do not save a grain whose number of atoms an earlier grain of the run already had",
        "open <file.xyz> - read atoms from *.xyz. Number of atom types is not limited",
        "printPrm - print current parametrs or status",
        "radius (<value>|var)(lp)? - radius in Angs; if 'lp' is given the multiplicity of lp is taken",
        "radius (uniform|normal|lognormal) <arg0> <arg1> - radius based on respective distribution, see above 'lp'",
        "replicate <value>{3} - replicate unit cell along x, y, z axis",
        "remove <intvalue - numOfbonds> <value - lenOfbonds> (<value - probability 0..100>)? - remove selected atoms",
        "rescale (<value>|<value>{3})",
        "save <file name> - file formats: *.dat, *.nxyz, *.mxyz, *.xyz, *.ndl, *.lmp (LAMMPS data). Multisaving is possible, just add another entry",
        "saveHeader (fileName|var) - save header only",
        "struct (sc|bcc|fcc|hcp|zb|uo2|zb110|feni|uc) - select Bravis lattice or hcp or uo2 or uc",
        "threads <value> - number of threads of the bond search of remove (default: 2); 0 is an error only when remove runs",
        "ucp - start subblock of unit cell parameters. See below for description",
        "voids <from> <to> - remove atoms according to uniform distributin given by <from> <to> parametrs",
        "",
        "* The custom hcp sequence is an expresion which consists of number of layers given by a user. An expression has a scheme of numbers and ABC(abc) letters.",
        "* ABC sequences may be nested. The nested sequences are separated by brackets '('  and ')' . Arbitrary nesting is allowed.",
        "* Examples: 3(ABC)=> ABCABCABC; 2(A3(BC))=>  ABCBCBCABCBCBC;  AB2(C3(AB))=> AB2(CABABAB)=>ABCABABABCABABAB",
    }},
    {"3)pdh block: ", {
        "bin <value> - bin width. See comment below",
        "comment <text> - its first word goes to the #comment: line of a *.pdhs, *.pdhl or *.lhs file",
        "difftime - time of computation",
        "mode (single|double) - shown by printPrm; the histogram is the same",
        "mthmode (openmp|stdthread) - threads of OpenMP or of the C++ library; kept by the next pdh blocks",
        "open <fileName> - read a histogram from a *.pdhl file, or from the *.pdhs file of mergepdh",
        "printPrm",
        "rangeN <start> <number of steps> <stop> - the range of calculation. See comment below",
        "save <fileName> - file formats: *.dat, *.lhs, *.pdhl, *.pdhs (text), *.plb, *.pls (binary)",
        "threads <value> - number of threads engaged during computation",
        "",
        "* the 'bin' and 'rangeN' statement must not use within same pdh block",
    }},
    {"4)diff block: ", {
        "comment <text> - its first word goes to a # line of the ASCII *.diff file",
        "difftime - time of computation",
        "dw <u\xc2\xb2> - Debyea Waller factor of thermal vibrations (default: 0)",
        "extrapolate (no|yes) - fill up values above 0 to the start of calculation range",
        "fastsinc (yes|no) - fast sinc function; values less than 0.001 are ignored",
        "filesft <file sft> - path to scattering factors file scFact.sft",
        "lambda <value> - radiation wavelength",
        "lambda (Ag|Cu|Co|Cr|Fe|Mo)- radiation wavelength of popular X-Ray cathodes",
        "noiseSQ (uniform|normal|lognormal) <p1> <p2> - random noise added to S",
        "norm - I, S normalization (total intensity equal to 1)",
        "nosf (yes|no) - on/off scaterring factors",
        "plot <text> - prints a message only; nothing is plotted",
        "polarization (yes|no) - on/off polarization",
        "printPrm - print current parameters",
        "radiation (xray|neutron) - type of radiation",
        "range <start> <step> <stop>",
        "save <filename> - ASCII file formats: *.dat *.diff. Multisaving is possible, just add another entry",
        "save <filename> ((S|I) (Q|T))? - BIN format: *.diffb; every column is stored, a selection of X-Y values is accepted and ignored. See explanation below",
        "threads <value> - number of threads engaged during computation",
        "",
        "* BIN format consists 31 bytes header and data section. Header consists of: version v01 (3 bytes), size of data (8 bytes), saving mode SM (8 bytes), number of atoms in the grain's atom list (8 bytes) and DATA marker (4 bytes).",
        "* SM is always 15: its 4 least significant bits stand for 0 - 2Theta (radians), 1 - Q, 2 - I, 3 - S. The data section holds, point by point, these four 8 bytes values",
    }},
    {"5)gr block: ", {
        "cf <value> - factor of the r values stored and written (default: 1)",
        "comment <text> - accepted and ignored: a *.gr file has no comment",
        "difftime - accepted and ignored: no time is printed",
        "norm - G(r) divided by the sum of its absolute values",
        "plot <text> - prints a message only; nothing is plotted",
        "printPrm - print current parameters",
        "range <start> <step> <stop>",
        "rangeN <start> <number of steps> <stop>",
        "save <filename> - ASCII file formats: *.dat *.gr",
        "save <filename> - BIN file format: *.grb",
        "threads <value> - number of threads engaged during computation",
        "wf (lorch|box) - window function ",
        "",
        "* BIN format consists 15 bytes header and data section. Header constists of: version(3 bytes), size of data (8 bytes) and DATA marker(4 bytes).",
        "* The data sections is a set of 8 bytes values",
        "* use either 'range' or 'rangeN' in a gr block; when both stand, the later line is used",
    }},
    {"6)avepdh block: ", {
        "files2ave <N> - average the first N listed files; the listing must name at least N",
        "open <shell command> - a command that lists the histogram files, e.g. open ls r*.pdhs",
        "printPrm - print current parameters",
        "save <fileName> - file formats: *.pdhs, *.lhs; any other name gets plain columns",
        "weight (uniform|normal|lognormal) <m> <s> - shown by printPrm, not applied: every file has the same weight",
    }},
    {"7)mergepdh block:", {
        "open <shell command> - a command that lists the histogram files",
        "flimit <N>",
        "printPrm - accepted and ignored: this block prints no parameters",
        "range <start> <step> <stop>",
        "save <fileName> - the merged histogram, always in the *.pdhs layout",
        "weight (uniform|normal|lognormal) <m> <s>",
    }},
    {"8)ucp block:", {
        "v[xyz] <value>{3} - define translation vector along x or y or z axis",
        "<atomName> <value>{3} - define atom name and atom positions of unit cell",
    }},
    {"9)csh block:", {
        "<p> <R> - strain of p percent from the previous shell's radius up to R; R may be inf",
        "rand <p1> <p2> rand <R1> <R2> - p and R drawn from [p1, p2) and [R1, R2) each run",
    }},
};
// clang-format on

void print(const std::string& text) { std::cout << tab3 << text << std::endl; }

// Separator line of 80 asterisks, drawn before the sections, before the wavelength table and at
// the end.
void frame() { std::cout << std::string(80, '*') << std::endl; }

}  // namespace

// Output goes to std::cout line by line, each ended by std::endl; the returned stream is std::cout
// itself, so a caller can write further text after the reference.
std::ostream& help() {
  frame();
  std::cout << " This is a list of acceptable commands/statements:" << std::endl;
  std::cout << std::endl;
  // Sections print in table order, and their numbers are part of the heading texts.
  for (const auto& section : sections) {
    std::cout << "\t\t" << section.heading << std::endl;
    // Every entry goes through print, so each line of the multi-line tables in the grain section
    // gets the same indent before its own leading spaces.
    for (const char* entry : section.entries) print(entry);
    // A blank line after each section, also after the last before the frame.
    std::cout << std::endl;
  }
  frame();
  std::cout << "\t\t"
            << "X-ray cathodes and their wavelengths" << std::endl;
  // The same table that readGrid in the diff block searches for a `lambda` value: a symbol listed
  // here resolves to its wavelength, and any other value is read as a number.
  for (const auto& [symbol, wavelength] : Elements::xrad) print(symbol + ": " + wavelength);
  frame();
  // The stream has already been flushed by the last std::endl.
  return std::cout;
}
