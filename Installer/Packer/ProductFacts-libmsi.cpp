// Installer/Packer/ProductFacts-libmsi.cpp: product facts through libmsi (Windows Installer
// databases) and libgcab (cabinets), each read in a child process; the packer on Linux.
#include "ProductFacts.h"

#include <libgcab.h>
#include <libmsi.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace tolvpack {

namespace {

/** GLib objects and errors released on every path. */
struct GObjectUnref
{
    void operator()(void *pv) const
    {
        if (pv)
            g_object_unref(pv);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree
{
    void operator()(GError *pError) const { g_error_free(pError); }
};
using GErrorRef = std::unique_ptr<GError, GErrorFree>;

/** A GError's message on one line (a listing shows one line per problem). */
std::string errorText(const GError *pError, const char *pszFallback)
{
    std::string str = pError && pError->message && *pError->message ? pError->message : pszFallback;
    for (char &ch : str)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    return str;
}

/** The libraries report on standard error what they also return as a failure, which becomes the
 *  packer's own one line: their messages are dropped. */
void quietLibraries()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        g_log_set_default_handler([](const gchar *, GLogLevelFlags, const gchar *, gpointer) {},
                                  nullptr);
    });
}

/** The rows of a one-column query; false with strProblem when it fails. A table the database
 *  lacks gives no rows when fOptional. */
bool queryColumn(LibmsiDatabase *pDb, const char *pszSql, bool fOptional,
                 std::vector<std::string> &aValues, std::string &strProblem)
{
    GError *pError = nullptr;
    GRef<LibmsiQuery> query(libmsi_query_new(pDb, pszSql, &pError));
    GErrorRef error(pError);
    if (!query) {
        if (fOptional)
            return true;
        strProblem = errorText(pError, "the query fails");
        return false;
    }
    pError = nullptr;
    if (!libmsi_query_execute(query.get(), nullptr, &pError)) {
        error.reset(pError);
        strProblem = errorText(pError, "the query fails");
        return false;
    }
    for (;;) {
        pError = nullptr;
        GRef<LibmsiRecord> rec(libmsi_query_fetch(query.get(), &pError));
        error.reset(pError);
        if (!rec)
            break; // the end of the rows, or an error: a fetch failure ends them too
        gchar *psz =
            libmsi_record_is_null(rec.get(), 1) ? nullptr : libmsi_record_get_string(rec.get(), 1);
        aValues.push_back(psz ? psz : "");
        g_free(psz);
    }
    libmsi_query_close(query.get(), nullptr);
    return true;
}

/** A property's value; empty when the package does not set it. */
bool queryProperty(LibmsiDatabase *pDb, const char *pszName, std::string &strValue,
                   std::string &strProblem)
{
    std::string strSql =
        std::string("SELECT `Value` FROM `Property` WHERE `Property` = '") + pszName + "'";
    std::vector<std::string> aValues;
    if (!queryColumn(pDb, strSql.c_str(), false, aValues, strProblem))
        return false;
    strValue = aValues.empty() ? std::string() : aValues.front();
    return true;
}

/** "platform;lang,lang" into its parts; a Template without ';' is only languages. */
void splitTemplate(MsiFacts &facts)
{
    const std::string &str = facts.strTemplate;
    size_t offSemi = str.find(';');
    std::string strLangs = offSemi == std::string::npos ? str : str.substr(offSemi + 1);
    facts.strPlatform = offSemi == std::string::npos ? std::string() : str.substr(0, offSemi);
    for (size_t off = 0; off <= strLangs.size() && !strLangs.empty();) {
        size_t offComma = strLangs.find(',', off);
        size_t offEnd = offComma == std::string::npos ? strLangs.size() : offComma;
        if (offEnd > off)
            facts.aLanguages.push_back(strLangs.substr(off, offEnd - off));
        off = offEnd + 1;
    }
}

bool readMsi(const std::string &strPath, MsiFacts &facts)
{
    quietLibraries();
    GError *pError = nullptr;
    GRef<LibmsiDatabase> db(
        libmsi_database_new(strPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &pError));
    GErrorRef error(pError);
    if (!db) {
        facts.strProblem = errorText(pError, "it does not open as a database");
        return false;
    }
    static constexpr struct
    {
        const char *pszName;
        std::string MsiFacts::*pstr;
    } kProperties[] = {
        {"ProductName", &MsiFacts::strProductName},
        {"ProductVersion", &MsiFacts::strProductVersion},
        {"ProductCode", &MsiFacts::strProductCode},
        {"UpgradeCode", &MsiFacts::strUpgradeCode},
        {"Manufacturer", &MsiFacts::strManufacturer},
    };
    for (const auto &p : kProperties)
        if (!queryProperty(db.get(), p.pszName, facts.*p.pstr, facts.strProblem))
            return false;
    if (facts.strProductCode.empty()) {
        facts.strProblem = "it has no ProductCode property";
        return false;
    }

    pError = nullptr;
    GRef<LibmsiSummaryInfo> si(libmsi_summary_info_new(db.get(), 0, &pError));
    error.reset(pError);
    if (!si) {
        facts.strProblem = "no summary information: " + errorText(pError, "libmsi cannot read it");
        return false;
    }
    if (libmsi_summary_info_get_property_type(si.get(), LIBMSI_PROPERTY_TEMPLATE, nullptr)
        == LIBMSI_PROPERTY_TYPE_STRING) {
        pError = nullptr;
        const gchar *pszTemplate =
            libmsi_summary_info_get_string(si.get(), LIBMSI_PROPERTY_TEMPLATE, &pError);
        error.reset(pError);
        facts.strTemplate = pszTemplate ? pszTemplate : "";
    }
    splitTemplate(facts);

    // A package without a Media table installs from its own source tree: no cabinet.
    std::vector<std::string> aCabinets;
    if (!queryColumn(db.get(), "SELECT `Cabinet` FROM `Media`", true, aCabinets, facts.strProblem))
        return false;
    for (const std::string &strCab : aCabinets) {
        if (strCab.empty())
            continue; // files stored uncompressed beside the package
        if (strCab[0] == '#')
            facts.aEmbeddedCabinets.push_back(strCab.substr(1));
        else
            facts.aExternalCabinets.push_back(strCab);
    }
    return true;
}

} // namespace

bool productFactsAvailable()
{
    return true;
}

const char *productFactsUnavailableText()
{
    return "";
}

namespace {

MsiFacts readMsiHere(const std::string &strPath)
{
    MsiFacts facts;
    if (!readMsi(strPath, facts)) {
        std::string strProblem = facts.strProblem;
        facts = MsiFacts();
        facts.strProblem = strProblem;
    }
    return facts;
}

CabFacts readCabHere(const std::string &strPath)
{
    quietLibraries();
    CabFacts facts;
    GRef<GFile> file(g_file_new_for_path(strPath.c_str()));
    GError *pError = nullptr;
    GRef<GFileInputStream> stream(g_file_read(file.get(), nullptr, &pError));
    GErrorRef error(pError);
    if (!stream) {
        facts.strProblem = errorText(pError, "cannot open it");
        return facts;
    }
    GRef<GCabCabinet> cab(gcab_cabinet_new());
    pError = nullptr;
    if (!gcab_cabinet_load(cab.get(), G_INPUT_STREAM(stream.get()), nullptr, &pError)) {
        error.reset(pError);
        facts.strProblem = errorText(pError, "libgcab cannot read it");
        return facts;
    }
    GPtrArray *paFolders = gcab_cabinet_get_folders(cab.get());
    for (guint i = 0; paFolders && i < paFolders->len; i++) {
        GSList *pFiles = gcab_folder_get_files(GCAB_FOLDER(g_ptr_array_index(paFolders, i)));
        for (GSList *p = pFiles; p; p = p->next)
            facts.aFiles.push_back(gcab_file_get_name(GCAB_FILE(p->data)));
        g_slist_free(pFiles);
    }
    return facts;
}

/** The facts as bytes through the pipe: every text with its length before it. */
class Wire
{
public:
    void put(const std::string &str)
    {
        uint32_t cb = static_cast<uint32_t>(str.size());
        m_str.append(reinterpret_cast<const char *>(&cb), sizeof(cb)).append(str);
    }
    void put(const std::vector<std::string> &a)
    {
        put(std::to_string(a.size()));
        for (const std::string &str : a)
            put(str);
    }
    bool get(std::string &str)
    {
        uint32_t cb;
        if (m_str.size() - m_off < sizeof(cb))
            return false;
        memcpy(&cb, m_str.data() + m_off, sizeof(cb));
        m_off += sizeof(cb);
        if (m_str.size() - m_off < cb)
            return false;
        str.assign(m_str, m_off, cb);
        m_off += cb;
        return true;
    }
    bool get(std::vector<std::string> &a)
    {
        std::string strCount;
        if (!get(strCount))
            return false;
        for (unsigned long i = std::strtoul(strCount.c_str(), nullptr, 10); i; i--)
            if (!get(a.emplace_back()))
                return false;
        return true;
    }
    std::string &bytes() { return m_str; }

private:
    std::string m_str;
    size_t m_off = 0;
};

void wireMsi(Wire &w, MsiFacts &f, bool fPut)
{
    std::string *apstr[] = {&f.strProblem,     &f.strProductName, &f.strProductVersion,
                            &f.strProductCode, &f.strUpgradeCode, &f.strManufacturer,
                            &f.strTemplate,    &f.strPlatform};
    std::vector<std::string> *apa[] = {&f.aLanguages, &f.aEmbeddedCabinets, &f.aExternalCabinets};
    bool fOk = true;
    for (std::string *pstr : apstr)
        fPut ? w.put(*pstr) : void(fOk = fOk && w.get(*pstr));
    for (std::vector<std::string> *pa : apa)
        fPut ? w.put(*pa) : void(fOk = fOk && w.get(*pa));
    if (!fOk) {
        f = MsiFacts();
        f.strProblem = "its reader's answer was cut short";
    }
}

void wireCab(Wire &w, CabFacts &f, bool fPut)
{
    if (fPut) {
        w.put(f.strProblem);
        w.put(f.aFiles);
    } else if (!w.get(f.strProblem) || !w.get(f.aFiles)) {
        f = CabFacts();
        f.strProblem = "its reader's answer was cut short";
    }
}

/** A reader's time in its child; libmsi and libgcab do not run away on any file we met, but a
 *  listing must end. */
constexpr unsigned kReaderSeconds = 30;

/** Runs read in a child process and returns what it wrote, or why there is nothing: the
 *  libraries are C code reading untrusted files, and one that crashes or hangs must cost the
 *  package its facts, never the packer its run. */
bool runIsolated(const std::function<void(Wire &)> &readFacts, Wire &answer, std::string &strWhy)
{
    int afd[2];
    if (pipe(afd) != 0) {
        strWhy = std::string("cannot start its reader: ") + strerror(errno);
        return false;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(afd[0]);
        // The child dies quietly: its crash is reported by the parent as the package's problem.
        for (int iSignal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM})
            signal(iSignal, SIG_DFL);
        alarm(kReaderSeconds);
        Wire w;
        readFacts(w);
        const std::string &str = w.bytes();
        for (size_t off = 0; off < str.size();) {
            ssize_t cb = write(afd[1], str.data() + off, str.size() - off);
            if (cb <= 0)
                _exit(1);
            off += size_t(cb);
        }
        _exit(0);
    }
    close(afd[1]);
    if (pid < 0) {
        close(afd[0]);
        strWhy = std::string("cannot start its reader: ") + strerror(errno);
        return false;
    }
    char ab[4096];
    for (;;) {
        ssize_t cb = read(afd[0], ab, sizeof(ab));
        if (cb > 0)
            answer.bytes().append(ab, size_t(cb));
        else if (cb == 0 || errno != EINTR)
            break;
    }
    close(afd[0]);
    int iStatus = 0;
    while (waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(iStatus)) {
        strWhy =
            WTERMSIG(iStatus) == SIGALRM
                ? "its reader did not finish in " + std::to_string(kReaderSeconds) + " seconds"
                : "its reader crashed on it (signal " + std::to_string(WTERMSIG(iStatus)) + ")";
        return false;
    }
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) {
        strWhy = "its reader failed";
        return false;
    }
    return true;
}

} // namespace

namespace {

/** Facts read by readHere in a child, carried back by wire. */
template <typename Facts>
Facts readIsolated(const std::string &strPath, Facts (*readHere)(const std::string &),
                   void (*wire)(Wire &, Facts &, bool))
{
    Wire answer;
    Facts facts;
    std::string strWhy;
    if (!runIsolated(
            [&](Wire &w) {
                Facts mine = readHere(strPath);
                wire(w, mine, true);
            },
            answer, strWhy))
        facts.strProblem = strWhy;
    else
        wire(answer, facts, false);
    return facts;
}

} // namespace

MsiFacts readMsiFacts(const std::string &strPath)
{
    return readIsolated(strPath, readMsiHere, wireMsi);
}

CabFacts readCabFacts(const std::string &strPath)
{
    return readIsolated(strPath, readCabHere, wireCab);
}

} // namespace tolvpack
