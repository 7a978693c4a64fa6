# fish completion for peelarc: its options with what each does, a directory
# after -d, nothing where a split string, a number of processes or a size
# goes, and files everywhere else.

# fish puts "--directory=" back in front of each directory itself.
complete -c peelarc -s d -l directory -x -d 'Change to DIRECTORY before unpacking' \
    -a '(__fish_complete_directories (string replace -r -- "^--directory=" "" (commandline -ct)))'
complete -c peelarc -s c -l overwrite -d 'Pass -c to the script for overwriting files'
complete -c peelarc -s e -l exit-0 -d 'Same as --split-at="exit 0"'
complete -c peelarc -s E -l split-at -x -d 'Split concatenated archives after STRING'
complete -c peelarc -s f -l force -d 'Same as -c'
complete -c peelarc -l list -d 'Show where each script starts and ends; run nothing'
complete -c peelarc -l confine -d 'Run every shell confined (see the manual)'
complete -c peelarc -l max-processes -x -d 'Let a confined archive run N processes at once'
complete -c peelarc -l tmp-size -x -d "Size of a confined archive's /tmp (K, M or G)"
complete -c peelarc -l help -d 'Display the help and exit'
complete -c peelarc -l version -d 'Output version information and exit'
