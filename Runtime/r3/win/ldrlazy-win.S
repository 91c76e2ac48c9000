/* Runtime/r3/win/ldrlazy-win.S: the path every lazy import's first call takes: from a resolve
 * stub into the resolver and on into the real function, with the caller's registers, arguments
 * and return address as they were; Win32 back end (32-bit x86). */

    .text
    .globl _rtldrLazyThunk
    .balign 16
/* On entry: (%esp) library block, 4(%esp) function name, 8(%esp) slot, 12(%esp) the caller's
 * return address, then the caller's arguments. */
_rtldrLazyThunk:
    pushl %ebp
    movl %esp, %ebp
    /* eax, ecx and edx may carry something for the function (a register convention, or values a
     * caller keeps over the call); the resolver is a C function that may change them. */
    pushl %eax
    pushl %ecx
    pushl %edx
    pushfl
    cld
    andl $-16, %esp              /* the resolver's calls get the 16-byte alignment they assume */
    subl $4, %esp
    pushl 12(%ebp)               /* slot */
    pushl 8(%ebp)                /* function name */
    pushl 4(%ebp)                /* library block */
    call _rtldrLazyResolve       /* returns the function's address; never returns on failure */
    movl %eax, 12(%ebp)          /* the slot's stack word becomes the jump target */
    leal -16(%ebp), %esp
    popfl
    popl %edx
    popl %ecx
    popl %eax
    popl %ebp
    addl $8, %esp                /* drop library block and name: target, return address, args */
    ret                          /* into the function, as if called from the caller's site */
