// include/zema/winhandle.h (Windows only): the one owner of a Windows handle, for the runtime
// and the programs built on it alike; each kind of handle brings a traits type.
#pragma once

#include <windows.h>

#include <zema/utf8.h>

/** Owns one Windows handle (or a handle-like allocation) and closes it once, on every path out
 *  of a scope. Traits give the handle type, its invalid value(s) and its close:
 *      struct Traits { typedef ... Handle; static Handle invalid(); static bool isValid(Handle);
 *                      static void close(Handle); }; */
template <typename Traits> class ScopedHandle
{
public:
    typedef typename Traits::Handle Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle h) : m_h(h) {}
    ScopedHandle(const ScopedHandle &) = delete;
    ScopedHandle &operator=(const ScopedHandle &) = delete;
    ScopedHandle(ScopedHandle &&rOther) noexcept : m_h(rOther.release()) {}
    ScopedHandle &operator=(ScopedHandle &&rOther) noexcept
    {
        if (this != &rOther)
            reset(rOther.release());
        return *this;
    }
    ~ScopedHandle() { reset(); }

    Handle get() const { return m_h; }
    bool isValid() const { return Traits::isValid(m_h); }
    /** For a call that returns a new handle through a pointer: the old one is closed first. */
    Handle *addressOf()
    {
        reset();
        return &m_h;
    }
    /** Closes the owned handle, keeping the thread's last error: a failure being reported
     *  must not lose its error to the clean-up. */
    void reset(Handle h = Traits::invalid())
    {
        if (Traits::isValid(m_h)) {
            DWORD const uErr = ::GetLastError();
            Traits::close(m_h);
            ::SetLastError(uErr);
        }
        m_h = h;
    }
    /** Gives the handle up without closing it. */
    Handle release()
    {
        Handle h = m_h;
        m_h = Traits::invalid();
        return h;
    }

private:
    Handle m_h = Traits::invalid();
};

/** Traits of a handle (or allocation) of type THandle for which null is none, closed by the
 *  function pfnClose (its result, if any, is not wanted on the way out of a scope). */
template <typename THandle, auto pfnClose> struct RTNullHandleTraits
{
    typedef THandle Handle;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { pfnClose(h); }
};

/** UTF-16 strings of the runtime's converters (RTStrToUtf16 and kin), freed with RTUtf16Free:
 *  the one owner of a string converted for a Windows call. */
typedef RTNullHandleTraits<RTUTF16 *, RTUtf16Free> RTUtf16Traits;

typedef ScopedHandle<RTUtf16Traits> ScopedUtf16;
