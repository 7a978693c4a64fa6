#compdef peelarc
# zsh completion for peelarc: its options with what each does, a directory
# after -d, nothing where a split string, a number of processes or a size
# goes, and files everywhere else.

_arguments -s -S \
  '*'{-d+,--directory=}'[change to DIRECTORY before unpacking]:directory:_directories' \
  '*'{-c,--overwrite}'[pass -c to the script for overwriting files]' \
  '*'{-e,--exit-0}'[same as --split-at="exit 0"]' \
  '*'{-E+,--split-at=}'[split concatenated archives after STRING]:split string: ' \
  '*'{-f,--force}'[same as -c]' \
  '--list[show where each script starts and ends; run nothing]' \
  '--confine[run every shell confined (see the manual)]' \
  '--max-processes=[let a confined archive run N processes at once]:number of processes: ' \
  '--tmp-size=[size of a confined archive'\''s /tmp (K, M or G)]:size: ' \
  '(- *)--help[display the help and exit]' \
  '(- *)--version[output version information and exit]' \
  '*:shell archive:_files'
