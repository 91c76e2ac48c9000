/* tests/init/lazy-blocks-win.S: import blocks of the lazy import tests, made with the runtime's
 * own macros: a library that does not exist, a function that does not exist in one that does,
 * and the probe library the tests place in the system directory; and a caller that makes the
 * probe's first call at a chosen stack misalignment. */
#include "internal/ldrlazy-win.inc"

    RTLDRLAZY_BEGIN ZEMANOLIB
    RTLDRLAZY_FUNC ZEMANOLIB, ZemaNoLibFunction, 0
    RTLDRLAZY_END ZEMANOLIB, "ZEMANOLIB.DLL"

    RTLDRLAZY_BEGIN TESTKERNEL32
    RTLDRLAZY_FUNC TESTKERNEL32, ZemaNoSuchFunction, 4
    RTLDRLAZY_END TESTKERNEL32, "KERNEL32.DLL"

    RTLDRLAZY_BEGIN ZEMAPROBE
    RTLDRLAZY_FUNC ZEMAPROBE, ZemaProbe, 8
    RTLDRLAZY_END ZEMAPROBE, "ZEMAPROBE.DLL"

/* int testLazyProbeCall(unsigned cbMisalign, int iValue, struct TESTPROBEREC *pRec,
 *                       struct TESTCALLREC *pCall)
 * Calls ZemaProbe(iValue, pRec) through its slot with known values in every register and the
 * stack pointer moved down by cbMisalign bytes first, and records in pCall what a caller can
 * see: the stack pointer before the call, the return address, and the registers and stack
 * pointer after it. Returns the probe's result. */
    .text
    .globl _testLazyProbeCall
_testLazyProbeCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax          /* misalignment */
    movl 20(%ebp), %edi         /* pCall */
    movl %ebp, 0(%edi)          /* our frame, to find everything again */
    subl %eax, %esp
    pushl 16(%ebp)              /* pRec */
    pushl 12(%ebp)              /* iValue */
    movl %esp, 4(%edi)          /* stack pointer at the call */
    movl $testLazyProbeReturn, 8(%edi)
    movl %edi, g_testLazyCallRec
    movl $0x11111111, %eax
    movl $0x22222222, %ecx
    movl $0x33333333, %edx
    movl $0x44444444, %ebx
    movl $0x55555555, %esi
    movl $0x66666666, %edi
    movl $0x77777777, %ebp
    call *__imp__ZemaProbe@8
testLazyProbeReturn:
    pushl %edi
    movl g_testLazyCallRec, %edi
    movl %ebx, 12(%edi)
    movl %esi, 16(%edi)
    popl %esi
    movl %esi, 20(%edi)         /* edi after the call */
    movl %ebp, 24(%edi)
    movl %esp, 28(%edi)         /* stack pointer after the call: stdcall removed the arguments */
    movl 0(%edi), %ebp
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .data
g_testLazyCallRec:
    .long 0
