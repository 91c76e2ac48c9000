/* tests/init/lazy-probe-win.S: ZEMAPROBE.DLL, the function the lazy import tests call through a
 * block: int __stdcall ZemaProbe(int iValue, struct TESTPROBEREC *pRec) records the registers
 * and the stack as it finds them on entry and returns iValue * 3 + 1. */
    .text
    .globl _ZemaProbe@8
_ZemaProbe@8:
    pushl %edi
    movl 12(%esp), %edi         /* pRec */
    movl %eax, 0(%edi)
    movl %ecx, 4(%edi)
    movl %edx, 8(%edi)
    movl %ebx, 12(%edi)
    movl %esi, 16(%edi)
    popl %eax
    movl %eax, 20(%edi)         /* edi */
    movl %ebp, 24(%edi)
    movl %esp, 28(%edi)         /* stack pointer on entry */
    movl 0(%esp), %eax
    movl %eax, 32(%edi)         /* return address */
    movl 4(%esp), %eax
    movl %eax, 36(%edi)         /* iValue */
    movl 20(%edi), %edi
    leal 1(%eax,%eax,2), %eax
    ret $8
