# The default HTML list: one table of the listed entries.
{TSF}
name=Default table
version=1.0
author=Corvid Software
cvcversion=4
cvcattribs=0
crypt=0
outfile=default.tpl
headerfile=header.html
variablefile=row.html
footerfile=footer.html
{/TSF}
