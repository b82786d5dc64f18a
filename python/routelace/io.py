"""Readers of network and demand files into routelace objects."""

from routelace._tntp import TntpNetwork, TntpWarning, read_tntp, read_tntp_flow

__all__ = ["TntpNetwork", "TntpWarning", "read_tntp", "read_tntp_flow"]
