// A unit whose signal processing is LLVM IR sent while it plays: send it
// "newir" with the text (see the README), e.g.
//   s.sendMsg(\u_cmd, synth.nodeID, index, "newir", text);
Vorbel : UGen {
	*ar { |in = 0|
		^this.multiNew('audio', in.asAudioRateInput(this))
	}
}
