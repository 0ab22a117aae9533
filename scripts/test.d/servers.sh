# Unpacks vsftpd, proftpd and pure-ftpd for the real-server tests (cached between runs).
bash tests/ftp/servers/install.sh >&2
