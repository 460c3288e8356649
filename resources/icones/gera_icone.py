# Renders the Velarix icon (blue rounded square, white sheet with a folded corner, orange
# check mark) at the hicolor sizes, supersampled, into plain PNG files; writes the same
# drawing as SVG.
import math, struct, zlib, sys
AZUL=(0x14,0x3A,0x74); BRANCO=(255,255,255); LARANJA=(0xDF,0x71,0x02); DOBRA=(0xC9,0xD6,0xE8)
def dentro_ret_arred(x,y,x0,y0,x1,y1,r):
    cx=min(max(x,x0+r),x1-r); cy=min(max(y,y0+r),y1-r)
    return (x-cx)**2+(y-cy)**2<=r*r and x0<=x<=x1 and y0<=y<=y1
def dist_seg(px,py,ax,ay,bx,by):
    dx,dy=bx-ax,by-ay; t=max(0,min(1,((px-ax)*dx+(py-ay)*dy)/(dx*dx+dy*dy)))
    return math.hypot(px-(ax+t*dx),py-(ay+t*dy))
def cor(x,y):  # coordinates in a 0..256 box
    if not dentro_ret_arred(x,y,8,8,248,248,44): return None
    c=AZUL
    # sheet 64..192 x 40..216 with the top-right corner folded at 40
    if 64<=x<=192 and 40<=y<=216 and not (x>152 and y<40+(x-152)): c=BRANCO
    if 152<=x<=192 and 40<=y<=80 and y>=40+(x-152): c=DOBRA
    # check mark
    if dist_seg(x,y,92,140,120,170)<=11 or dist_seg(x,y,120,170,168,108)<=11: c=LARANJA
    return c
def png(tam, nome):
    ss=4; linhas=[]
    for j in range(tam):
        linha=bytearray([0])
        for i in range(tam):
            r=g=b=a=0
            for sj in range(ss):
                for si in range(ss):
                    x=(i+(si+0.5)/ss)*256/tam; y=(j+(sj+0.5)/ss)*256/tam
                    c=cor(x,y)
                    if c: r+=c[0]; g+=c[1]; b+=c[2]; a+=1
            n=ss*ss
            linha+=bytes([r//a if a else 0, g//a if a else 0, b//a if a else 0, 255*a//n])
        linhas.append(bytes(linha))
    def bloco(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
    dados=b'\x89PNG\r\n\x1a\n'+bloco(b'IHDR',struct.pack('>IIBBBBB',tam,tam,8,6,0,0,0))+bloco(b'IDAT',zlib.compress(b''.join(linhas),9))+bloco(b'IEND',b'')
    open(nome,'wb').write(dados)
for t in (16,24,32,48,64,128,256): png(t,'velarix-%d.png'%t)
open('velarix.svg','w').write('''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="240" height="240" rx="44" fill="#143A74"/>
  <path d="M64 40 H152 L192 80 V216 H64 Z" fill="#FFFFFF"/>
  <path d="M152 40 L192 80 H152 Z" fill="#C9D6E8"/>
  <path d="M92 140 L120 170 L168 108" fill="none" stroke="#DF7102" stroke-width="22"
        stroke-linecap="round" stroke-linejoin="round"/>
</svg>
''')
