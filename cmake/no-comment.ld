/* Linked into the Linux programs: drops the .comment sections that
   GCC puts in every object, start files included, which nothing reads. */
SECTIONS
{
  /DISCARD/ : { *(.comment) }
}
INSERT AFTER .text;
