# quirmex.plt -- plotter descriptions.
#
# An entry starts with a line in the first column that names the plotter
# (names separated by "|"); its capabilities are the ":"-separated fields
# of the indented lines after it, up to the next comment line. Every
# capability line ends in ":\" so that no text swallows the line end.
#   sy#k  dialect: 1, 2 absolute coordinates, 3 compact relative code
#   tc=n  take over every capability of entry n first
#   in= pu= pd= mv= pc= tm= texts; sp= st= characters; rs= lt= ll= lr= lb=
#   millimetres; cb# rx# sn# numbers; cn dl flags
# Escapes: \E escape, \n, \r, \: colon, \ooo octal, \\ backslash.
#
# generic pen plotter, absolute coordinates in 0.025 mm steps
penplot|pp|generic absolute pen plotter
	:sy#1:in=IN;:pu=PU:pd=PD:mv=PA:sp=,:st=;:\
	:pc=SP%d:cb#0:sn#1:tm=SP0;:rs=0.025:lt=15:ll=15:lr=15:lb=39:\
#
# the same plotter in relative mode ("R" in in= switches dl on for kind 2)
penplot2|relative variant of penplot
	:sy#2:tc=penplot:in=IN;PR;:mv=PR:pc=SP%d:\
#
# compact relative dialect (kind 3)
relplot|compact relative plotter
	:sy#3:in=\E.(*:tm=\E.):rx#32:cb#32:dl:pu=p:pd=d:st=\000:\
	:pc=P%c:rs=0.1:\
#
